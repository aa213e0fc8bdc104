#pragma once

#include <QProcess>
#include <QStringList>

// Runs varnix-sim (the executable named by VARNIX_SIM) on a pseudo-terminal for one test.
// start() waits until the simulator has printed its "DEVICE <path>" line. Every later stdout line
// of the form "CMD <hex bytes>" records a command line the simulator received.
class SimTester {
public:
    explicit SimTester(const QStringList &arguments = {});
    ~SimTester();

    bool start();
    QString device() const { return m_device; }
    QString errorString() const { return m_error; }
    // Command lines received so far, CR included, as raw bytes.
    QByteArrayList commands();
    // Waits on the simulator's output (on the event loop, no sleep) until at least n commands
    // were received; false when they did not arrive within timeoutMs.
    bool waitForCommands(int n, int timeoutMs = 10000);
    void stop();
    QProcess &process() { return m_process; }

private:
    void readOutput();

    QProcess m_process;
    QStringList m_arguments;
    QString m_device;
    QString m_error;
    QByteArray m_pendingOutput;
    QByteArrayList m_commands;
};
