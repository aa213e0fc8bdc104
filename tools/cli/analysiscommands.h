#pragma once

#include "statistics.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

struct AnalysisOptions {
    QString file;      // torque file to analyse
    Limits limits;     // from --lower / --upper
    bool json = false; // stats: print JSON instead of a table
    QString out;       // report: the PDF to write
    QString operatorName;
    QString toolId;
    QString note;
};

// The application object of varnix-cli: `report` draws with Qt Gui and gets a QGuiApplication
// (on the offscreen platform when there is no display); every other command a QCoreApplication.
std::unique_ptr<QCoreApplication> createCliApplication(int &argc, char **argv);

// Reads --lower / --upper into `limits`; an empty string when they are usable, otherwise the
// usage message.
QString parseLimitOption(const QString &text, const QString &name, std::optional<double> &out);

int runStats(const AnalysisOptions &options);
int runReport(const AnalysisOptions &options);

// The figures as JSON: one object, or a list of objects when there are several units.
QByteArray statisticsJson(const Analysis &analysis);
