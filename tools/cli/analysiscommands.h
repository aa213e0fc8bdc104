#pragma once

#include "statistics.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include <memory>

struct AnalysisOptions {
    QString file;      // torque file to analyse
    Limits limits;     // from --lower / --upper / --nominal
    bool json = false; // stats: print JSON instead of a table
    QString out;       // export: the workbook or CSV; report: the PDF to write
    QString operatorName;
    QString toolId;
    QString note;
};

// The application object of varnix-cli: `report` draws with Qt Gui and gets a QGuiApplication
// (on the offscreen platform when there is no display); every other command a QCoreApplication.
std::unique_ptr<QCoreApplication> createCliApplication(int &argc, char **argv);

// Why the command line of `export`, `stats` or `report` cannot run (one torque file, the output
// name, limits that are not numbers or lower above upper); empty when it can. Which options a
// command takes at all is checked before.
QString analysisUsageProblem(const QCommandLineParser &parser, const QString &command,
                             const QStringList &files);
// The options of a command line that analysisUsageProblem() accepted.
AnalysisOptions analysisOptions(const QCommandLineParser &parser, const QString &file);

// Each writes its result to stdout (stats) or a file (export, report), its messages to stderr,
// and returns the exit code.
int runExport(const AnalysisOptions &options);
int runStats(const AnalysisOptions &options);
int runReport(const AnalysisOptions &options);

// The figures as JSON: a list with one object per unit, each with its limits (lower, upper,
// nominal: null when not given; source: "command line" or "none") and the numbers of its
// unreadable and missing readings.
QByteArray statisticsJson(const Analysis &analysis);
