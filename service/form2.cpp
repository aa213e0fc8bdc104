#include "form2.h"

#include "dialogs.h"
#include "form3.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

// Picture1: a torque dial with the program's name, 150 x 68 pixels.
QPixmap aboutPicture()
{
    QPixmap pixmap(150, 68);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient background(0, 0, 0, 68);
    background.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    background.setColorAt(1, QColor(0x0b, 0x24, 0x47));
    painter.setPen(Qt::NoPen);
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 149, 67), 8, 8);

    // The dial: a ring of ticks and a needle pointing at about two thirds of full scale.
    const QPointF centre(34, 36);
    painter.setBrush(QColor(0xf2, 0xf5, 0xf9));
    painter.setPen(QPen(QColor(0xc8, 0xd2, 0xe0), 2));
    painter.drawEllipse(centre, 24, 24);
    painter.setPen(QPen(QColor(0x23, 0x2f, 0x3e), 1.5));
    for (int tick = 0; tick <= 10; ++tick) {
        const double angle = (225.0 - tick * 27.0) * std::numbers::pi / 180.0;
        const QPointF direction(std::cos(angle), -std::sin(angle));
        painter.drawLine(centre + direction * 17, centre + direction * 21);
    }
    const double needle = (225.0 - 7 * 27.0) * std::numbers::pi / 180.0;
    painter.setPen(QPen(QColor(0xd9, 0x30, 0x25), 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(centre, centre + QPointF(std::cos(needle), -std::sin(needle)) * 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x23, 0x2f, 0x3e));
    painter.drawEllipse(centre, 3, 3);

    painter.setPen(Qt::white);
    QFont name = painter.font();
    name.setPixelSize(20);
    name.setBold(true);
    painter.setFont(name);
    painter.drawText(QRectF(64, 12, 84, 26), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Varnix"));
    QFont line = painter.font();
    line.setPixelSize(10);
    line.setBold(false);
    painter.setFont(line);
    painter.setPen(QColor(0xc8, 0xd8, 0xee));
    painter.drawText(QRectF(64, 38, 84, 16), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("torque tester"));
    return pixmap;
}

} // namespace

Form2::Form2(Session &session, Dialogs &dialogs, QWidget *parent)
    : QDialog(parent)
    , m_session(session)
    , m_dialogs(dialogs)
{
    setWindowTitle(QStringLiteral("About Varnix V4.0"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    if (parent)
        setWindowIcon(parent->windowIcon());

    auto *frame1 = new QFrame(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    frame1->setFrameShape(QFrame::Box);
    frame1->setFrameShadow(QFrame::Sunken);

    auto *picture1 = new QLabel(frame1);
    picture1->setObjectName(QStringLiteral("Picture1"));
    picture1->setPixmap(aboutPicture());
    picture1->setFixedSize(150, 68);

    auto *label1 = new QLabel(QStringLiteral("Varnix V4.0"), frame1);
    label1->setObjectName(QStringLiteral("Label1"));
    label1->setTextFormat(Qt::PlainText);
    label1->setAlignment(Qt::AlignCenter);

    auto *label3 = new QLabel(QStringLiteral("Visit us :"), frame1);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setTextFormat(Qt::PlainText);
    QFont bold = label3->font();
    bold.setBold(true);
    label3->setFont(bold);

    m_label2 = new QLabel(kMakerHost, frame1);
    m_label2->setObjectName(QStringLiteral("Label2"));
    m_label2->setTextFormat(Qt::PlainText);
    QFont link = bold;
    link.setUnderline(true);
    m_label2->setFont(link);
    QPalette blue = m_label2->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    m_label2->setPalette(blue);
    m_label2->setCursor(Qt::PointingHandCursor);

    auto *linkRow = new QHBoxLayout;
    linkRow->addStretch();
    linkRow->addWidget(label3);
    linkRow->addWidget(m_label2);
    linkRow->addStretch();

    auto *frameLayout = new QVBoxLayout(frame1);
    frameLayout->addWidget(picture1, 0, Qt::AlignHCenter);
    frameLayout->addWidget(label1);
    frameLayout->addLayout(linkRow);

    m_command1 = new QPushButton(QStringLiteral("&OK"), this);
    m_command1->setObjectName(QStringLiteral("Command1"));
    connect(m_command1, &QPushButton::clicked, this, &Form2::Command1_Click);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame1);
    layout->addWidget(m_command1, 0, Qt::AlignHCenter);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Key preview: the box sees F12 before whichever control has the focus.
    installEventFilter(this);
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);

    m_command1->setFocus();
}

bool Form2::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_F12) {
        Form_KeyDown();
        return true;
    }
    if (watched == m_label2 && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_label2->rect().contains(mouse->position().toPoint())) {
            Label2_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Form2::keyPressEvent(QKeyEvent *event)
{
    // Escape is an ordinary key here; only "&OK", the close box and the service mode close the box.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form2::Command1_Click()
{
    accept();
}

void Form2::Form_KeyDown()
{
    if (m_gateOpen)
        return;
    m_gateOpen = true;
    QPointer<Form2> self(this);
    QPointer<Form3> gate = new Form3(m_session, m_dialogs, this);
    gate->exec();
    delete gate.data();
    if (!self)
        return;
    m_gateOpen = false;
    // The password window has closed, by whatever road: the service mode ends here.
    accept();
}

void Form2::Label2_Click()
{
    // The verdict comes when the opener has finished; the box stays usable meanwhile.
    m_dialogs.openOnDesktop(makerUrl(), this, [this](const QString &) {
        m_dialogs.message(
            this, QStringLiteral("Error: No Web Browser is configured as the default browser"),
            vbExclamation, QStringLiteral("REReze"));
    });
}
