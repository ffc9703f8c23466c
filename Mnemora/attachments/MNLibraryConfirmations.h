#pragma once

#include "platform/MNPlatformServices.h"

#include <QtGlobal>

// The library's five confirmations. Each is a question whose first button acts
// and whose last button, "Cancel", is what Escape answers, so that dismissing a
// question never performs its action.
namespace MNLibraryConfirmations {

constexpr int actButton = 0;

MNAlert trash(qint64 count, bool isPL);
MNAlert restore(qint64 count, bool isPL);
MNAlert permanentDelete(qint64 count, bool isPL);
MNAlert undo(bool isPL);
MNAlert assign(bool isPL);

// The question was answered with its action.
inline bool confirmed(const MNAlertAnswer &answer) { return answer.button == actButton; }

} // namespace MNLibraryConfirmations
