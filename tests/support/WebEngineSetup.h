#pragma once

// For test programs that show web views in their own process: what the
// engine needs before the application exists, and its module found where the
// build puts it (the programs themselves sit in the test folders).

#include "app/WebEngine.h"

#include <QString>

inline void prepareWebEngine()
{
    WebEngine::setModuleFolder(QStringLiteral(ZIB_WEB_MODULE_FOLDER));
    WebEngine::prepare();
}
