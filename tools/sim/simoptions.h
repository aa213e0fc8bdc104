#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Everything the simulated tester is told on its command line.
struct SimOptions {
    enum class Delivery { AtOnce, Paced, Pieces };

    int readings = 3;
    QByteArray model = "VT-200 Digital";
    QByteArray serial = "VT2024-000315";
    QByteArray firmware = "21";
    quint8 mode = 2;       // Peak
    quint8 unit = 6;       // N-m
    quint8 sound = 2;      // With Sound
    quint8 autoMemory = 2; // Used
    quint8 shift = 2;      // No Shift
    int arLevel = 10;      // percent, sent as packed decimal
    int gngLow = 20;
    int gngUp = 80;
    QMap<int, quint8> blockBytes;       // 1-based position -> byte, applied last
    QMap<int, QByteArray> readingTexts; // reading number -> whole reading text

    Delivery delivery = Delivery::AtOnce;
    int pieceSize = 0;
    QString link;

    bool silent = false;
    int silentFrom = 0; // 0: off
    int blockLength = 128;
    bool trailerInBlock = false;
    bool lowerOk = false;
    bool noCrOk = false;
    bool garbage = false;
    bool extraAfterTrailer = false;
    int closeAt = -1; // -1: off; 0: the DUMP SYS reply; n: the reply to M#n
    bool reopen = false;
    QMap<int, int> lateReplies; // reading number -> delay in ms
    QMap<int, int> answerAs;    // reading number asked for -> reading number answered
    int junkAfterMs = 0;        // 0: off
    int hangUpAfter = -1;       // -1: off; 0: after the DUMP SYS reply; n: after the reply to M#n
};

// Parses the command line (handles --help and --version itself). On a bad option prints why on
// stderr and returns nullopt.
std::optional<SimOptions> parseSimOptions(const QStringList &arguments);
