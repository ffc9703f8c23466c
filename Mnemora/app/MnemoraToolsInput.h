#pragma once

#include "core/MnemoraLanguage.h"

#include <functional>

class ExportInspection;
class ImportSelection;
class MNEngineControl;
class MNSharedFlag;
class MnemoraHistoryBrowser;
class MnemoraWindowState;
class SQLitePreviewSelection;

// What the Tools page shows and drives, handed over by its window: the window's
// models, the "show test data" switch and the window's language. The page sees
// nothing else of the window.
struct MnemoraToolsInput
{
    // The window's own models and values (implicit: a window hands itself over).
    MnemoraToolsInput(MnemoraWindowState &window);
    MnemoraToolsInput(MNEngineControl &engine, MnemoraHistoryBrowser &history, ImportSelection &import,
                      ExportInspection &inspection, SQLitePreviewSelection &preview, MNSharedFlag &showTestData,
                      std::function<MnemoraLanguage()> language);

    MNEngineControl &engine;
    MnemoraHistoryBrowser &history;
    ImportSelection &import;
    ExportInspection &inspection;
    SQLitePreviewSelection &preview;
    MNSharedFlag &showTestData;
    // Read at every redraw; the window redraws the page when it changes.
    std::function<MnemoraLanguage()> language;
};
