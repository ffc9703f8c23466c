/*
 * Gathers, by reference, the window models and the switch that the Tools page works on, taken
 * either from a whole window or from separate parts.
 */
#include "app/MnemoraToolsInput.h"

#include "app/MnemoraWindowState.h"

#include <utility>

// The language is wrapped in a lambda that reads window.lang() at each call, so the window must
// outlive every copy of this input.
MnemoraToolsInput::MnemoraToolsInput(MnemoraWindowState &window)
    : MnemoraToolsInput(window.engine(), window.history(), window.selectedImport(), window.exportInspection(),
                        window.preview(), window.testDataSwitch(), [&window] { return window.lang(); })
{
}

// Every reference is bound once here, so the objects passed in must outlive the input and any page
// that holds it.
MnemoraToolsInput::MnemoraToolsInput(MNEngineControl &engine, MnemoraHistoryBrowser &history,
                                     ImportSelection &import, ExportInspection &inspection,
                                     SQLitePreviewSelection &preview, MNSharedFlag &showTestData,
                                     std::function<MnemoraLanguage()> language)
    : engine(engine)
    , history(history)
    , import(import)
    , inspection(inspection)
    , preview(preview)
    , showTestData(showTestData)
    , language(std::move(language))
{
}
