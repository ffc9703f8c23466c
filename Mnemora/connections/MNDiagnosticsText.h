#pragma once

#include "connections/MNDiagnosticReport.h"

#include <QString>

// The words of the diagnostics section and of the plain-text report: labels of
// the check ids, descriptions of the detail codes, the state words and symbols.
// Unknown ids, details and states get the fallbacks rather than being refused.
class MNDiagnosticsText
{
public:
    MNDiagnosticsText() = delete;

    enum class Tone { green, red, secondary };

    static QString checkLabel(const QString &id, bool isPL);
    static QString checkDescription(const QString &detail, bool isPL);
    // "PASS", "FAIL", "WARN", "INFO": English in both languages.
    static QString stateWord(const QString &state);
    static QString stateSymbol(const QString &state);
    static Tone stateTone(const QString &state);

    // "Local archive: 12 conversations, 340 items." when the report has both
    // counts, else empty.
    static QString archiveLine(const MNDiagnosticReport &report, bool isPL);

    // The report for support: fixed English lines, the counts, one line per
    // check; lines joined by line feeds and the text ended by one.
    static QString report(const MNDiagnosticReport &report, bool isPL);
};
