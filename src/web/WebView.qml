import QtQuick
import QtWebEngine

// The dashboard's web engine view. Everything it reports goes to `sink`, the
// C++ object that made it; no second view is ever made for a new window.
WebEngineView {
    required property QtObject sink

    onNavigationRequested: request => sink.navigationRequested(request)
    onLoadingChanged: info => sink.loadingChanged(info)
    onUrlChanged: sink.urlChanged()
    onTitleChanged: sink.titleChanged()
    onNewWindowRequested: request => sink.windowRequested(request)

    // Hands a new window to another view; only while its request is being answered.
    function adopt(request, view) {
        request.openIn(view)
    }
    // Scripts run in the page's own world, as the page's scripts do.
    function run(script) {
        runJavaScript(script, WebEngineScript.MainWorld)
    }
    function evaluate(script, ticket) {
        runJavaScript(script, WebEngineScript.MainWorld, result => sink.evaluated(ticket, result))
    }
}
