/*
 * Two parts are equal only when both file name and link match.
 */
#include "import/ClaudeExportPart.h"

bool operator==(const ClaudeExportPart &a, const ClaudeExportPart &b)
{
    return a.filename == b.filename && a.downloadURL == b.downloadURL;
}
