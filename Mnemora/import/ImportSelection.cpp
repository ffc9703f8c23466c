#include "import/ImportSelection.h"

ImportSelection::ImportSelection(QObject *parent) : QObject(parent) {}
