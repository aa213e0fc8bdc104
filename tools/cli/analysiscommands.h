#pragma once

#include "statistics.h"

#include <QCommandLineParser>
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

// Why the command line of `stats` or `report` cannot run (which options it takes, limits that
// are not numbers or lower above upper); empty when it can. The parser knows every option.
QString analysisUsageProblem(const QCommandLineParser &parser, const QString &command,
                             const QStringList &files);
// The options of a command line that analysisUsageProblem() accepted.
AnalysisOptions analysisOptions(const QCommandLineParser &parser, const QString &file);

int runStats(const AnalysisOptions &options);
int runReport(const AnalysisOptions &options);

// The figures as JSON: one object, or a list of objects when there are several units.
QByteArray statisticsJson(const Analysis &analysis);
