/*
 * Reads one diagnostics check from its JSON object, with id, state and detail all read as required
 * text; any failed read gives no check at all.
 */
#include "connections/MNDiagnosticCheck.h"

#include "core/MNJsonObjectReader.h"

std::optional<MNDiagnosticCheck> MNDiagnosticCheck::fromJson(MNJsonObjectReader &json)
{
    MNDiagnosticCheck check;
    check.id = json.text(u"id", true).value_or(QString());
    check.state = json.text(u"state", true).value_or(QString());
    check.detail = json.text(u"detail", true).value_or(QString());
    if (json.failed())
        return std::nullopt;
    return check;
}
