#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Answers the modal dialogs that the code under test opens with exec(), one step per dialog, in
// order. A step waits until a visible modal widget of its class is on top, then runs its action
// from a fresh event, so the action may itself open the next modal dialog and block in it.
//
// The script never lets a test hang: when a step waits longer than the deadline, or a modal
// widget that no step expected appears once the steps are done, it records the failure and
// closes every modal dialog, one per tick, until none is left. The test then fails on ok().
class ModalScript : public QObject {
public:
    using Action = std::function<void(QWidget *)>;

    explicit ModalScript(int deadlineMs = 10000)
        : m_deadlineMs(deadlineMs)
    {
        m_known << QApplication::activeModalWidget();
        m_deadline.setRemainingTime(m_deadlineMs);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::tick);
        m_timer.start();
    }

    ModalScript &then(const char *className, Action action)
    {
        m_steps.append({className, std::move(action)});
        return *this;
    }

    // True when every step ran and nothing had to be closed by force.
    bool ok() const { return m_steps.isEmpty() && m_failure.isEmpty(); }
    QString failure() const
    {
        if (!m_failure.isEmpty())
            return m_failure;
        return m_steps.isEmpty() ? QString()
                                 : QStringLiteral("no %1 was shown")
                                       .arg(QLatin1String(m_steps.first().className));
    }

private:
    struct Step {
        const char *className;
        Action action;
    };

    static QString describe(QWidget *widget)
    {
        return widget ? QLatin1String(widget->metaObject()->className()) + QLatin1Char(' ') +
                            widget->windowTitle()
                      : QStringLiteral("none");
    }

    void fail(const QString &why)
    {
        if (m_failure.isEmpty())
            m_failure = why;
    }

    void tick()
    {
        QWidget *top = QApplication::activeModalWidget();
        if (!m_failure.isEmpty()) {
            if (auto *dialog = qobject_cast<QDialog *>(top))
                dialog->done(QDialog::Rejected);
            else if (top)
                top->close();
            return;
        }
        if (m_pending)
            return;
        if (m_steps.isEmpty()) {
            if (top && top->isVisible() && !m_known.contains(top))
                fail(QStringLiteral("unexpected modal window: %1").arg(describe(top)));
            return;
        }
        if (top && top->isVisible() && top->inherits(m_steps.first().className)) {
            const Step step = m_steps.takeFirst();
            m_known << top;
            m_pending = true;
            m_deadline.setRemainingTime(m_deadlineMs);
            QPointer<QWidget> target(top);
            QTimer::singleShot(0, this, [this, target, action = step.action] {
                m_pending = false;
                if (target)
                    action(target);
                else
                    fail(QStringLiteral("the dialog closed before its step ran"));
            });
            return;
        }
        if (m_deadline.hasExpired())
            fail(QStringLiteral("waited in vain for %1; on top: %2")
                     .arg(QLatin1String(m_steps.first().className), describe(top)));
    }

    QList<Step> m_steps;
    QList<QPointer<QWidget>> m_known;
    QString m_failure;
    QTimer m_timer;
    QDeadlineTimer m_deadline;
    int m_deadlineMs;
    bool m_pending = false;
};
