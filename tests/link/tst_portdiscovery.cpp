// Port discovery on a supplied list: captions, by-id links, which ports lie beyond COM1..COM6,
// and the candidates Find Tester tries.

#include "portdiscovery.h"
#include "scopedenv.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(DetectedPort)

namespace {

DetectedPort port(const QString &name, const QString &device, const QString &byId = {},
                  const QString &description = {}, const QString &manufacturer = {})
{
    DetectedPort p;
    p.name = name;
    p.device = device;
    p.byId = byId;
    p.description = description;
    p.manufacturer = manufacturer;
    return p;
}

QStringList labels(const QList<PortCandidate> &candidates)
{
    QStringList out;
    for (const PortCandidate &c : candidates)
        out << QStringLiteral("%1|%2|%3").arg(c.comPort).arg(c.device, c.label);
    return out;
}

// Six device files standing in for COM1..COM6 through VARNIX_COMn.
struct ComFixture {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<ScopedEnv>> env;

    ComFixture()
    {
        for (int n = 1; n <= 6; ++n) {
            const QString device = path(n);
            QFile file(device);
            if (file.open(QIODevice::WriteOnly))
                file.close();
            env.push_back(std::make_unique<ScopedEnv>(
                qPrintable(QStringLiteral("VARNIX_COM%1").arg(n)), device.toLocal8Bit()));
        }
    }
    QString path(int n) const { return dir.filePath(QStringLiteral("com%1").arg(n)); }
    // Another name for COM n's device, as /dev/serial/by-id gives one.
    QString link(int n, const QString &name) const
    {
        const QString path = dir.filePath(name);
        QFile::link(this->path(n), path);
        return path;
    }
};

} // namespace

class TestPortDiscovery : public QObject {
    Q_OBJECT
private slots:
    void describesPort_data();
    void describesPort();
    void byIdLinks();
    void beyondComPorts();
    void candidates();
    void otherPorts();
};

void TestPortDiscovery::describesPort_data()
{
    QTest::addColumn<DetectedPort>("port");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("usbId");

    DetectedPort adapter = port("ttyUSB0", "/dev/ttyUSB0",
                                "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                                "FT232R USB UART", "FTDI");
    adapter.vendorId = 0x0403;
    adapter.productId = 0x6001;
    QTest::newRow("USB adapter: by-id path, description")
        << adapter << "ttyUSB0 - FT232R USB UART" << adapter.byId << "0403:6001";
    QTest::newRow("only a maker") << port("ttyACM0", "/dev/ttyACM0", {}, {}, "Acme")
                                  << "ttyACM0 - Acme"
                                  << "/dev/ttyACM0"
                                  << "";
    QTest::newRow("nothing known") << port("ttyS4", "/dev/ttyS4") << "ttyS4"
                                   << "/dev/ttyS4"
                                   << "";
    DetectedPort vendorOnly = port("ttyUSB1", "/dev/ttyUSB1");
    vendorOnly.vendorId = 0x10c4;
    QTest::newRow("half a USB id is none") << vendorOnly << "ttyUSB1"
                                           << "/dev/ttyUSB1"
                                           << "";
}

void TestPortDiscovery::describesPort()
{
    QFETCH(DetectedPort, port);
    QFETCH(QString, caption);
    QFETCH(QString, path);
    QFETCH(QString, usbId);
    QCOMPARE(port.caption(), caption);
    QCOMPARE(port.path(), path);
    QCOMPARE(port.usbId(), usbId);
}

void TestPortDiscovery::byIdLinks()
{
    QTemporaryDir dev;
    QTemporaryDir byId;
    for (const char *name : {"ttyUSB0", "ttyACM0"}) {
        QFile file(dev.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QVERIFY(QFile::link(dev.filePath("ttyUSB0"), byId.filePath("usb-FTDI_FT232R-if00-port0")));
    // udev writes relative links.
    QVERIFY(QFile::link(QStringLiteral("../%1/ttyACM0").arg(QFileInfo(dev.path()).fileName()),
                        byId.filePath("usb-Acme_Tester-if00")));
    QVERIFY(QFile::link(dev.filePath("gone"), byId.filePath("usb-unplugged-if00")));
    QFile plain(byId.filePath("not-a-link"));
    QVERIFY(plain.open(QIODevice::WriteOnly));

    const QHash<QString, QString> links = ::byIdLinks(byId.path());
    const QString canonicalDev = QFileInfo(dev.path()).canonicalFilePath();
    QCOMPARE(links.size(), 2);
    QCOMPARE(links.value(canonicalDev + "/ttyUSB0"),
             QFileInfo(byId.filePath("usb-FTDI_FT232R-if00-port0")).absoluteFilePath());
    QCOMPARE(links.value(canonicalDev + "/ttyACM0"),
             QFileInfo(byId.filePath("usb-Acme_Tester-if00")).absoluteFilePath());
    QVERIFY(::byIdLinks(byId.filePath("missing")).isEmpty());
}

void TestPortDiscovery::beyondComPorts()
{
    ComFixture com;
    const QList<DetectedPort> detected = {
        port("ttyS0", com.path(2)),                                    // COM2 leads there
        port("ttyUSB0", com.link(5, "ttyUSB0"), com.link(5, "by-id")), // COM5, through a link
        port("ttyUSB1", com.dir.filePath("usb1")),                     // nothing leads there
        port("ttyACM0", "/dev/varnix-no-such-device"),
    };
    QCOMPARE(comPortBehind(com.path(2)), 2);
    QCOMPARE(comPortBehind(com.dir.filePath("by-id")), 5);
    QCOMPARE(comPortBehind(com.dir.filePath("usb1")), 0);

    QStringList beyond;
    for (const DetectedPort &p : portsBeyondComPorts(detected))
        beyond << p.name;
    QCOMPARE(beyond, QStringList({"ttyUSB1", "ttyACM0"}));
}

void TestPortDiscovery::candidates()
{
    ComFixture com;
    // COM4 leads to COM2's device: tried once, as COM2.
    const ScopedEnv com4("VARNIX_COM4", com.link(2, "com4-to-com2").toLocal8Bit());
    const QString usb0 = com.dir.filePath("ttyUSB0");
    QFile(usb0).open(QIODevice::WriteOnly);
    const QString byId = com.dir.filePath("usb-FTDI-if00-port0");
    QVERIFY(QFile::link(usb0, byId));
    const QList<DetectedPort> detected = {
        port("ttyS1", com.path(3)), port("ttyUSB0", usb0, byId, "FT232R USB UART"),
        port("ttyUSB1", "/dev/varnix-gone", {}, "CP2102"), // unplugged since it was listed
    };
    const QString d = com.dir.path();
    QCOMPARE(labels(probeCandidates(detected)),
             QStringList({
                 QStringLiteral("1|%1/com1|COM1 (%1/com1)").arg(d),
                 QStringLiteral("2|%1/com2|COM2 (%1/com2)").arg(d),
                 QStringLiteral("3|%1/com3|COM3 (%1/com3)").arg(d),
                 QStringLiteral("5|%1/com5|COM5 (%1/com5)").arg(d),
                 QStringLiteral("6|%1/com6|COM6 (%1/com6)").arg(d),
                 QStringLiteral("0|%1|ttyUSB0 - FT232R USB UART").arg(byId),
                 QStringLiteral("0|/dev/varnix-gone|ttyUSB1 - CP2102"),
             }));
}

void TestPortDiscovery::otherPorts()
{
    ComFixture com;
    const QString usb0 = com.dir.filePath("ttyUSB0");
    QFile(usb0).open(QIODevice::WriteOnly);
    const QString byId = com.dir.filePath("usb-FTDI-if00-port0");
    QVERIFY(QFile::link(usb0, byId));
    const QList<DetectedPort> detected = {
        port("ttyS0", com.path(1)),
        port("ttyUSB0", usb0, byId, "FT232R USB & UART"),
    };
    QCOMPARE(otherPortsText(detected, com.path(1)), QStringLiteral("ttyUSB0 - FT232R USB & UART"));
    QCOMPARE(otherPortsText(detected, byId), QStringLiteral("ttyS0"));
    QCOMPARE(otherPortsText(detected, QStringLiteral("/dev/varnix-elsewhere")),
             QStringLiteral("ttyS0, ttyUSB0 - FT232R USB & UART"));
    QCOMPARE(otherPortsText({}, com.path(1)), QString());
}

QTEST_GUILESS_MAIN(TestPortDiscovery)
#include "tst_portdiscovery.moc"
