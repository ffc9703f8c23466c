#include "import/SQLitePreviewSelection.h"

SQLitePreviewSelection::SQLitePreviewSelection(QObject *parent) : QObject(parent) {}
