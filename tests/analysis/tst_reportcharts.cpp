// Chart axes and labels: round steps, labels that keep apart, bins on round edges.

#include "reportcharts.h"
#include "testimage.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>

namespace {

// Labels 4.5 points a character, as the chart's small face roughly draws them.
double labelLength(const QString &text)
{
    return 4.5 * double(text.size());
}

bool roundValue(double step)
{
    const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
    const double factor = step / power;
    return std::fabs(factor - 1) < 1e-9 || std::fabs(factor - 2) < 1e-9 ||
           std::fabs(factor - 5) < 1e-9;
}

TorqueImage imageOf(const QList<QByteArray> &torques)
{
    return TestImage().readings(torques, "N-m", "24/05/01", "081500");
}

} // namespace

class TestReportCharts : public QObject {
    Q_OBJECT

private slots:
    void axes_data();
    void axes();
    void labelsApart_data();
    void labelsApart();
    void histogramBins_data();
    void histogramBins();
    void drawsEveryCase_data();
    void drawsEveryCase();
};

void TestReportCharts::axes_data()
{
    QTest::addColumn<double>("lo");
    QTest::addColumn<double>("hi");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("minStep");
    QTest::addColumn<int>("fewestTicks");
    QTest::newRow("readings near 0.0012, across") << 0.00115 << 0.00135 << 200.0 << 0.0 << 3;
    QTest::newRow("readings near 0.0012, narrow") << 0.00115 << 0.00135 << 100.0 << 0.0 << 2;
    QTest::newRow("1e-4") << 0.000101 << 0.000139 << 150.0 << 0.0 << 3;
    QTest::newRow("around 15") << 14.21 << 15.83 << 300.0 << 0.0 << 3;
    QTest::newRow("around 1e4") << 9987.0 << 10013.0 << 150.0 << 0.0 << 3;
    QTest::newRow("negative") << -2.4 << -0.3 << 150.0 << 0.0 << 3;
    QTest::newRow("reading numbers 1-200") << 1.0 << 200.0 << 300.0 << 1.0 << 3;
    QTest::newRow("reading numbers 3-7") << 3.0 << 7.0 << 300.0 << 1.0 << 5;
    QTest::newRow("one reading") << 5.0 << 5.0 << 0.0 << 1.0 << 1;
    QTest::newRow("bins of 0.05") << 14.2 << 15.85 << 200.0 << 0.05 << 3;
    QTest::newRow("bins of 2") << 0.0 << 26.0 << 120.0 << 2.0 << 3;
}

void TestReportCharts::axes()
{
    QFETCH(double, lo);
    QFETCH(double, hi);
    QFETCH(double, length);
    QFETCH(double, minStep);
    QFETCH(int, fewestTicks);
    const double gap = 6;
    const RoundAxis axis = roundAxis(lo, hi, length, labelLength, gap, minStep);
    QVERIFY(roundValue(axis.step) || (minStep > 0 && std::fmod(axis.step, minStep) < 1e-9));
    if (minStep > 0) {
        const double multiple = axis.step / minStep;
        QVERIFY2(std::fabs(multiple - std::round(multiple)) < 1e-6,
                 qPrintable(QString::number(axis.step)));
    }
    QVERIFY2(axis.ticks.size() >= fewestTicks, qPrintable(QString::number(axis.ticks.size())));
    QCOMPARE(axis.labels.size(), axis.ticks.size());
    for (qsizetype i = 0; i < axis.ticks.size(); ++i) {
        QVERIFY(axis.ticks[i] >= lo - 1e-12 && axis.ticks[i] <= hi + 1e-12);
        // Each label is a multiple of the step, written exactly.
        QVERIFY2(std::fabs(axis.labels[i].toDouble() - axis.ticks[i]) < axis.step * 1e-6,
                 qPrintable(axis.labels[i]));
        if (i > 0) {
            QVERIFY2(axis.labels[i] != axis.labels[i - 1], qPrintable(axis.labels[i]));
            // Neighbouring labels, centred on their ticks, do not overlap.
            const double spacing = length * (axis.ticks[i] - axis.ticks[i - 1]) / (hi - lo);
            const double halves =
                (labelLength(axis.labels[i]) + labelLength(axis.labels[i - 1])) / 2;
            QVERIFY2(
                spacing >= halves + gap - 1e-9,
                qPrintable(QStringLiteral("%1 and %2").arg(axis.labels[i - 1], axis.labels[i])));
        }
    }
}

void TestReportCharts::labelsApart_data()
{
    QTest::addColumn<QList<double>>("wanted");
    QTest::addColumn<double>("from");
    QTest::addColumn<double>("to");
    QTest::newRow("mean on the upper limit") << QList<double>{100, 100.5, 60} << 0.0 << 200.0;
    QTest::newRow("all three together") << QList<double>{100, 101, 99} << 0.0 << 200.0;
    QTest::newRow("at the top edge") << QList<double>{1, 0, 2} << 0.0 << 200.0;
    QTest::newRow("at the bottom edge") << QList<double>{199, 200, 198} << 0.0 << 200.0;
    QTest::newRow("far apart stay put") << QList<double>{20, 100, 180} << 0.0 << 200.0;
}

void TestReportCharts::labelsApart()
{
    QFETCH(QList<double>, wanted);
    QFETCH(double, from);
    QFETCH(double, to);
    const double size = 9;
    const QList<double> placed = spreadLabels(wanted, size, from, to);
    QCOMPARE(placed.size(), wanted.size());
    for (qsizetype i = 0; i < placed.size(); ++i) {
        QVERIFY(placed[i] - size / 2 >= from - 1e-9 && placed[i] + size / 2 <= to + 1e-9);
        for (qsizetype j = i + 1; j < placed.size(); ++j)
            QVERIFY2(std::fabs(placed[i] - placed[j]) >= size - 1e-9,
                     qPrintable(QStringLiteral("%1 and %2").arg(placed[i]).arg(placed[j])));
        // Moved no further than the crowd needs.
        QVERIFY(std::fabs(placed[i] - wanted[i]) <= size * double(placed.size()));
    }
    if (QTest::currentDataTag() == QLatin1String("far apart stay put"))
        QCOMPARE(placed, wanted);
}

void TestReportCharts::histogramBins_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::newRow("near 0.0012") << QList<double>{0.0012, 0.00121, 0.00125, 0.0013, 0.00133};
    QTest::newRow("around 15") << QList<double>{14.2, 14.9, 15.0, 15.05, 15.3, 15.85, 15.1, 15.0};
    QTest::newRow("all equal") << QList<double>{7.5, 7.5, 7.5};
    QTest::newRow("zero") << QList<double>{0.0};
    QTest::newRow("edge values") << QList<double>{0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9};
}

void TestReportCharts::histogramBins()
{
    QFETCH(QList<double>, values);
    const Histogram h = histogramOf(values);
    QVERIFY(h.width > 0);
    // 1 or 5 times a power of ten: every round step above it is a whole number of bins.
    QVERIFY(roundValue(h.width));
    for (double step = roundStep(h.width); step < h.width * 1e4; step = roundStep(step * 1.5)) {
        const double bins = step / h.width;
        QVERIFY2(std::fabs(bins - std::round(bins)) < 1e-6, qPrintable(QString::number(step)));
    }
    QVERIFY(h.counts.size() >= 1 && h.counts.size() <= 20);
    // Edges at multiples of the width, so the axis labels fall on them.
    const double edge = h.from / h.width;
    QVERIFY2(std::fabs(edge - std::round(edge)) < 1e-6, qPrintable(QString::number(h.from)));
    int total = 0;
    for (int c : h.counts)
        total += c;
    QCOMPARE(total, int(values.size()));
    // Every value lies in its own bin: from + i * width <= v < from + (i + 1) * width.
    for (double v : values) {
        const double bin = (v - h.from) / h.width;
        QVERIFY(bin >= -1e-9 && bin < double(h.counts.size()) + 1e-9);
    }
    QVERIFY(h.counts.first() > 0);
    QVERIFY(h.counts.last() > 0);
}

void TestReportCharts::drawsEveryCase_data()
{
    QTest::addColumn<QList<QByteArray>>("torques");
    QTest::addColumn<Limits>("limits");
    QTest::newRow("one reading") << QList<QByteArray>{"15.0"} << Limits{14.0, 16.0, {}};
    QTest::newRow("gaps") << QList<QByteArray>{"1", "", "2", "x", "3"} << Limits();
    QTest::newRow("far limits") << QList<QByteArray>{"0.0012", "0.0013"}
                                << Limits{-900.0, 900.0, {}};
    QTest::newRow("none readable") << QList<QByteArray>{"x"} << Limits();
}

void TestReportCharts::drawsEveryCase()
{
    QFETCH(QList<QByteArray>, torques);
    QFETCH(Limits, limits);
    const Analysis analysis = analyse(imageOf(torques), limits);
    QImage image(500, 220, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        drawReadingsChart(painter, QRectF(0, 0, 300, 220), analysis, 0);
        drawHistogram(painter, QRectF(300, 0, 200, 220), analysis, 0);
    }
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    QVERIFY(dark > 200);
}

QTEST_MAIN(TestReportCharts)
#include "tst_reportcharts.moc"
