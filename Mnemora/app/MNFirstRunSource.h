#pragma once

#include <QList>
#include <QString>

// The export source the first-run welcome explains; raw values "chatgpt",
// "claude", "gemini", in this order.
enum class MNFirstRunSource { chatgpt, claude, gemini };

namespace MNFirstRunSources {

QList<MNFirstRunSource> allCases();
QString rawValue(MNFirstRunSource source);
// The picker label, the same in both languages.
QString label(MNFirstRunSource source);
QString steps(MNFirstRunSource source, bool isPL);
// The provider's own export instructions; independent of the language.
QString instructionsLink(MNFirstRunSource source);

} // namespace MNFirstRunSources
