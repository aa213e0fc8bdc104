#pragma once

#include "commport.h"

#include <QByteArrayList>
#include <QList>
#include <functional>

// An in-memory port for tests. Each line written by output() is recorded; the responder, when
// set, is asked for the reply to that line as a list of pieces, and input() hands out one piece
// per call. setOpenError makes the next opens fail with the given message, setWriteError the next
// writes. hangUp() loses the line as a pulled adapter does: the port reads as closed, and what
// was already on its way is still handed out, all at once.
class MemoryPort : public CommPort {
public:
    using Responder = std::function<QByteArrayList(const QByteArray &line)>;

    void setResponder(Responder responder) { m_responder = std::move(responder); }
    // Queue bytes to be returned by input() one piece at a time.
    void feed(const QByteArrayList &pieces) { m_pending.append(pieces); }
    void setOpenError(const QString &message) { m_openError = message; }
    void setWriteError(const QString &message) { m_writeError = message; }
    void hangUp();

    void setCommPort(int n) override { m_commPort = n; }
    int commPort() const override { return m_commPort; }
    bool portOpen() const override { return m_open; }
    bool setPortOpen(bool open) override;
    void setInputLen(int n) override { m_inputLen = n; }
    bool output(QByteArrayView bytes) override;
    LineFault lineFault() const override { return m_fault; }
    QByteArray input() override;
    QString errorString() const override { return m_error; }
    QString description() const override { return QStringLiteral("COM%1").arg(m_commPort); }

    // What the exchange did, for the test to check.
    QByteArrayList written;
    int opens = 0;
    int closes = 0;
    int inputLen() const { return m_inputLen; }

private:
    Responder m_responder;
    QByteArrayList m_pending;
    QString m_openError;
    QString m_writeError;
    LineFault m_fault = LineFault::None;
    QString m_error;
    int m_commPort = 1;
    int m_inputLen = -1;
    bool m_open = false;
};
