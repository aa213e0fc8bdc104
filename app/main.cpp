#include "dialogs.h"
#include "form1.h"
#include "serialcommport.h"
#include "session.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Varnix"));
    QApplication::setApplicationVersion(QStringLiteral(VARNIX_VERSION));

    Session session(std::make_unique<SerialCommPort>());
    SystemDialogs dialogs;
    Form1 form(session, dialogs);
    form.show();
    return app.exec();
}
