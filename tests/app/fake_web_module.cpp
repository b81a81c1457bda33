// Stands in for the web engine's module: its entry answers a mark instead of
// an engine, so a test sees which copy was loaded. Built once as the copy the
// user installed and once as one planted by someone else.

class WebEngine;

extern "C" __attribute__((visibility("default"))) WebEngine *zibWebEngine()
{
    static char mark[] = FAKE_WEB_MARK;
    return reinterpret_cast<WebEngine *>(mark);
}
