#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

// Waits until `window` has been painted for the first time and the event loop is idle again:
// a window has opened when the operator sees it, not when it is merely shown.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget *window) { window->installEventFilter(this); }

    // Runs an event loop until then.
    void wait()
    {
        if (!m_done)
            m_loop.exec();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [this] {
                m_done = true;
                m_loop.quit();
            });
        }
        return false;
    }

private:
    QEventLoop m_loop;
    bool m_painted = false;
    bool m_done = false;
};
