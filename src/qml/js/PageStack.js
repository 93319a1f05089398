.pragma library
// Pushing a page that may not exist yet: the stack only grows when the page really loads, so
// Home, Change-mode and Escape keep working after a failed push.

// Component.Ready and Component.Error (this library has no QtQuick import).
var ready = 1;
var failed = 3;

// Returns the pushed page, or null with the reason logged; on null the stack is as it was.
function push(stack, url, properties) {
    var component = Qt.createComponent(url);
    if (component.status !== ready) {
        console.warn("PageStack: cannot load " + url + ": "
                     + (component.status === failed ? component.errorString() : "not ready"));
        return null;
    }
    var depth = stack.depth;
    var page = stack.push(component, properties === undefined ? {} : properties);
    if (!page) {
        console.warn("PageStack: " + url + " could not be created");
        while (stack.depth > depth)
            stack.pop(null, 0);
        return null;
    }
    return page;
}

// `url` when it names a page that loads, else "" (a Loader given "" stays empty without a
// warning, where a missing file would log one).
function loadableUrl(url) {
    return Qt.createComponent(url).status === ready ? url : "";
}

// Starts compiling pages in the background (the engine's loader thread) and returns their
// components; keep them referenced so the compiled pages stay cached for the later pushes.
function warm(urls) {
    var out = [];
    for (var i = 0; i < urls.length; ++i)
        out.push(Qt.createComponent(urls[i], 1 /* Component.Asynchronous */));
    return out;
}
