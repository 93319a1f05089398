import QtQuick
import QtTest
import "qrc:/js/OverlayEditor.js" as OE

// The sticker, text and signature editor of the filter screen: the rules as data rows, then the
// screen's editor walked as a guest would (place, type, restyle, remove, sign).
Item {
id: host
width: 1280; height: 720
TestCase {
    id: tc
    name: "OverlayEditor"
    when: windowShown
    width: 1280; height: 720

    property var settings: ({ filter_enabled: "true", text_overlay_enabled: "true" })
    property var screen: null
    property var finals: []

    QtObject {
        id: fakeFilters
        signal filterApplyComplete(bool success, string outputPath)
        function getFilters() { return []; }
        function getFavoriteFilters() { return []; }
        function applyFilterToCompositionAsync() {}
        function cancelPendingFilter() {}
    }
    QtObject {
        id: fakeEvents
        signal stripFinalized(string requestId, string finalPath, string filteredStrip)
        property int tempPaths: 0
        function getAppSetting(k, d) { return tc.settings[k] !== undefined ? tc.settings[k] : d; }
        function finalizeStripAsync(id, base, stickers, texts, beauty, autoCut, eventId) {
            tc.finals.push({ stickers: stickers, texts: texts });
        }
        function getTempFilePath(s) { tempPaths++; return ""; }
    }
    QtObject { id: fakeStickers; function getStickers() { return [{ id: "s1", name: "Logo", path: "qrc:/logo.png" }]; } }

    function make() {
        finals = [];
        var c = Qt.createComponent("qrc:/pages/session/FilterScreen.qml");
        verify(c.status === Component.Ready, c.errorString());
        screen = createTemporaryObject(c, host, { filters: fakeFilters, events: fakeEvents, stickerLibrary: fakeStickers,
                                                  printerCfg: null, collagePath: "qrc:/logo.png", eventData: {} });
        screen.width = tc.width; screen.height = tc.height;
        return screen;
    }
    function child(name) { return findChild(screen, name); }

    // ------------------------------------------------------------------ rules
    function test_limits_data() {
        return [
            { tag: "pinch past 1.5 widths", f: "pinchedWidth", a: 1.0, b: 2.0, want: 1.5 },
            { tag: "pinch under 0.05", f: "pinchedWidth", a: 0.25, b: 0.1, want: 0.05 },
            { tag: "pinch inside", f: "pinchedWidth", a: 0.25, b: 2.0, want: 0.5 },
            { tag: "text pinch past 0.25", f: "pinchedFontSize", a: 0.2, b: 2.0, want: 0.25 },
            { tag: "text pinch under 0.02", f: "pinchedFontSize", a: 0.06, b: 0.1, want: 0.02 },
            { tag: "handle from a point press", f: "handleScale", a: 0, b: 30, want: 30 },
            { tag: "handle doubling", f: "handleScale", a: 40, b: 80, want: 2 }
        ];
    }
    function test_limits(row) { fuzzyCompare(OE[row.f](row.a, row.b), row.want, 1e-9); }

    function test_dragStaysOnTheImage() {
        compare(OE.movedCentre(0.9, 0.5, 500, -20, 400, 200), { xN: 1, yN: 0.4 });
        compare(OE.movedCentre(0.1, 0.1, -500, -500, 400, 200), { xN: 0, yN: 0 });
    }

    function test_typing_data() {
        return [
            { tag: "guarded", guard: true, sel: -1, count: 0, text: "a", want: "none" },
            { tag: "blank starts nothing", guard: false, sel: -1, count: 0, text: "   ", want: "none" },
            { tag: "first letter adds", guard: false, sel: -1, count: 0, text: "a", want: "add" },
            { tag: "selected text is edited", guard: false, sel: 0, count: 1, text: "", want: "edit" },
            { tag: "stale selection adds", guard: false, sel: 3, count: 1, text: "b", want: "add" }
        ];
    }
    function test_typing(row) { compare(OE.inputChange(row.guard, row.sel, row.count, row.text), row.want); }

    function test_handOff() {
        var s = [OE.newSticker("/st/a.png")], t = [OE.newText("  Hi ", OE.defaultStyle)];
        compare(OE.handOff(true, s, true, t), {
            stickers: [{ path: "/st/a.png", xNorm: 0.5, yNorm: 0.5, wNorm: 0.25, rotDeg: 0 }],
            texts: [{ text: "Hi", fontFamily: "Arial", fontSize: 0.06, colorHex: "#ffffff", xNorm: 0.5, yNorm: 0.5,
                      rotDeg: 0, bold: false, italic: false }] });
        compare(OE.handOff(true, s, false, t).texts, []);
        compare(OE.newText(" \t", OE.defaultStyle), null);
        compare(OE.removedAt(s, 1), null);
        compare(OE.textPixelSize(0.001, 500), 8);
    }

    // ------------------------------------------------------------------ on the screen
    function test_stickerPlacedCentredAndSelected() {
        make();
        screen._activeTab = 1;
        tryVerify(function() { return !!child("stickerTile_0"); }, longWaitMs);
        mouseClick(child("stickerTile_0"));
        compare(screen.placedStickers, [{ path: "qrc:/logo.png", xN: 0.5, yN: 0.5, wN: 0.25, rot: 0 }]);
        compare(screen.selectedSticker, 0);
        verify(child("selectedStickerBox").visible);
        var handle = child("resizeHandle");
        verify(handle && handle.visible);
        var layer = child("overlayLayer");
        tryVerify(function() { return layer.width > 0; }, longWaitMs);
        screen.setSticker(0, "wN", 0.8);
        mouseClick(child("stickerResetSize"));
        compare(screen.placedStickers[0].wN, 0.25);
        mouseClick(child("stickerRemove"));
        compare(screen.placedStickers, []);
        compare(screen.selectedSticker, -1);
    }

    function test_typingEditingAndDone() {
        make();
        screen.textInputChanged("   ");
        compare(screen.placedTexts.length, 0);
        screen.textInputChanged("a");
        screen.textInputChanged("ab");
        compare(screen.placedTexts.length, 1);
        compare(screen.placedTexts[0].text, "ab");
        screen.textDone();
        compare(screen.inputText, "");
        screen.textInputChanged("c");
        compare(screen.placedTexts.length, 2);
        // Selecting the first loads its style; a colour then recolours only it.
        screen.setPendingStyle("colorHex", "#ff4757");
        screen.selectTextForEditing(0);
        compare(screen.inputText, "ab");
        compare(screen.pendingStyle.colorHex, "#ffffff");
        screen.setPendingStyle("colorHex", "#2ed573");
        compare(screen.placedTexts[0].colorHex, "#2ed573");
        compare(screen.placedTexts[1].colorHex, "#ff4757");
        // Edited down to nothing, it stays and is handed on as it is.
        screen.textInputChanged("");
        compare(screen.placedTexts[0].text, "");
        screen.removeText(1);
        compare(screen.selectedText, -1);
        screen.pressContinue();
        tryVerify(function() { return tc.finals.length === 1; }, longWaitMs);
        compare(finals[0].texts.length, 1);
        compare(finals[0].texts[0].text, "");
    }

    function test_textTabFollowsItsSetting() {
        settings = { filter_enabled: "true" };
        make();
        screen._activeTab = 2;
        tryVerify(function() { return !!child("textTabTitle"); }, longWaitMs);
        compare(child("textTabTitle").text, OE.texts.textOffTitle);
        screen.textInputChanged("hidden");
        screen.pressContinue();
        tryVerify(function() { return tc.finals.length === 1; }, longWaitMs);
        compare(finals[0].texts, []);
        settings = { filter_enabled: "true", text_overlay_enabled: "true" };
    }

    function test_emptySignatureAddsNothing() {
        make();
        screen.openSignaturePad();
        var pad = child("signaturePad");
        verify(pad.visible);
        var area = child("signatureArea");
        mouseClick(area, 10, 10);  // a single point is no stroke
        compare(pad.strokes.length, 0);
        mouseClick(child("padDone"));
        verify(!pad.visible);
        compare(screen.placedStickers.length, 0);
        compare(fakeEvents.tempPaths, 0);
        screen.openSignaturePad();
        mouseDrag(area, 20, 20, 120, 40);
        compare(pad.strokes.length, 1);
        mouseClick(child("padCancel"));
        compare(screen.placedStickers.length, 0);
    }
}
}
