import QtQuick
import QtTest
import "qrc:/js/FilterScreen.js" as FS

// The filter screen walked with recording stand-ins for the filter and event managers: the
// event's defaults ask for a filtered preview without a tap, sliders send one request after the
// last move, skin sampling drives smoothing, and the final hand-off follows the state at the
// press of "Tiếp tục ▶" and only the screen's own answer.
Item {
id: host
width: 1280; height: 720
TestCase {
    id: tc
    name: "FilterScreen"
    when: windowShown
    width: 1280; height: 720

    property var settings: ({})
    property var requests: []
    property var finals: []
    property int cancels: 0
    property var screen: null
    property string sampled: "#d7a587"

    QtObject {
        id: fakeFilters
        signal filterApplyComplete(bool success, string outputPath)
        property var favorites: []
        property var all: [{ id: "aaaa0001", name: "Warm", thumbnailPath: "" }, { id: "aaaa0002", name: "Cool", thumbnailPath: "" }]
        function getFilters() { return all; }
        function getFavoriteFilters() { return favorites; }
        function applyFilterToCompositionAsync(photos, id, layout, transforms, autoCut, printer, strength, beauty,
                                               beautyIntensity, brightness, skin, brighten, whiten, sharpness) {
            tc.requests.push({ id: id, layout: layout, autoCut: autoCut, printer: printer, strength: strength,
                               beauty: beauty, beautyIntensity: beautyIntensity, brightness: brightness,
                               skin: skin, brighten: brighten, whiten: whiten, sharpness: sharpness });
        }
        function cancelPendingFilter() { tc.cancels++; }
    }
    QtObject {
        id: fakeEvents
        signal stripFinalized(string requestId, string finalPath, string filteredStrip)
        function getAppSetting(k, d) { return tc.settings[k] !== undefined ? tc.settings[k] : d; }
        function sampleImageColor(path, x, y) { return tc.sampled; }
        function finalizeStripAsync(id, base, stickers, texts, beauty, autoCut, eventId) {
            tc.finals.push({ id: id, base: base, stickers: stickers, texts: texts, beauty: beauty, autoCut: autoCut, eventId: eventId });
        }
        function getTempFilePath(s) { return ""; }
    }
    QtObject { id: fakeStickers; function getStickers() { return [{ id: "s1", name: "Heart", path: "qrc:/logo.png" }]; } }
    QtObject { id: fakePrinter; property string selectedPrinter: "DS-RX1" }

    SignalSpy { id: completeSpy; signalName: "filterComplete" }
    SignalSpy { id: backSpy; signalName: "backClicked" }

    function make(s, eventData, props) {
        settings = s;
        requests = [];
        finals = [];
        cancels = 0;
        var p = { filters: fakeFilters, events: fakeEvents, stickerLibrary: fakeStickers, printerCfg: fakePrinter,
                  collagePath: "/session/collage.jpg", layoutPath: "/frames/f.png", eventId: 7,
                  photos: ["/session/a.jpg", "/session/b.jpg"], transforms: [{}, {}], sessionId: "S1",
                  eventData: eventData || {} };
        for (var k in props) p[k] = props[k];
        var c = Qt.createComponent("qrc:/pages/session/FilterScreen.qml");
        verify(c.status === Component.Ready, c.errorString());
        screen = createTemporaryObject(c, host, p);
        verify(screen, "screen created");
        screen.width = tc.width; screen.height = tc.height;
        completeSpy.clear(); completeSpy.target = screen;
        backSpy.clear(); backSpy.target = screen;
        return screen;
    }
    function child(name) { return findChild(screen, name); }
    function cleanup() { fakeFilters.favorites = []; }

    // ------------------------------------------------------------------ decisions
    function test_defaults_data() {
        return [
            { tag: "nothing set", data: {}, want: { beautyEnabled: false, beautyIntensity: 0.7, beautySharpness: 0.5, filterId: "", skinColors: [] }, open: false },
            { tag: "default filter", data: { defaultFilterId: "aaaa0001" }, want: { beautyEnabled: false, beautyIntensity: 0.7, beautySharpness: 0.5, filterId: "aaaa0001", skinColors: [] }, open: true },
            { tag: "beauty with tone", data: { beautyFilter: true, beautyIntensity: 0.4, beautySharpness: 0, defaultSkinTone: "#c08a70" }, want: { beautyEnabled: true, beautyIntensity: 0.4, beautySharpness: 0, filterId: "", skinColors: ["#c08a70"] }, open: true },
            { tag: "beauty at the floor", data: { beautyFilter: true, beautyIntensity: 0.005 }, want: { beautyEnabled: true, beautyIntensity: 0.005, beautySharpness: 0.5, filterId: "", skinColors: [] }, open: false }
        ];
    }
    function test_defaults(row) {
        var d = FS.defaultsFrom(row.data);
        compare(d, row.want);
        compare(FS.requestOnOpen(d), row.open);
    }

    function test_labels_data() {
        return [
            { tag: "brightness zero", f: "brightnessLabel", v: 0, want: "Gốc" },
            { tag: "brightness up", f: "brightnessLabel", v: 0.3, want: "+30%" },
            { tag: "brightness down", f: "brightnessLabel", v: -0.24, want: "-24%" },
            { tag: "edges soft", f: "sharpnessLabel", v: 0.2, want: "Mịn nhiều" },
            { tag: "edges middle", f: "sharpnessLabel", v: 0.5, want: "50%" },
            { tag: "edges sharp", f: "sharpnessLabel", v: 0.75, want: "Nét cao" }
        ];
    }
    function test_labels(row) { compare(FS[row.f](row.v), row.want); }

    function test_paths() {
        compare(FS.stripStamp("file:///s/filtered_1.jpg?t=1700000000000"), "file:///s/filtered_1.jpg");
        compare(FS.localPath("file:///home/a/p.jpg?t=12", false), "/home/a/p.jpg");
        compare(FS.localPath("file:///C:/a/p.jpg?t=12", true), "C:/a/p.jpg");
        compare(FS.applyResult(true, "/s/f.jpg", 42).preview, "file:///s/f.jpg?t=42");
        compare(FS.applyResult(false, "", 42), { preview: null, error: "Áp dụng bộ lọc thất bại. Vui lòng thử lại." });
        compare(FS.tapFractions(150, 100, { x: 100, y: 50, width: 200, height: 100 }), { x: 0.25, y: 0.5 });
        compare(FS.tapFractions(99, 100, { x: 100, y: 50, width: 200, height: 100 }), null);
        compare(FS.stepBrightness(0.95, 0.1), 1);
        compare(FS.stepBrightness(-0.95, -0.1), -1);
    }

    function test_finalPlan_data() {
        var base = { filterId: "", brightness: 0, beautyEnabled: false, beautyIntensity: 0.7, baked: false,
                     previewPath: "file:///s/filtered.jpg?t=5", collagePath: "/s/strip.jpg",
                     originalCollagePath: "/s/sheet.jpg", autoCut: false, stickers: [], texts: [] };
        function w(ch) { var o = {}; for (var k in base) o[k] = base[k]; for (var c in ch) o[c] = ch[c]; return o; }
        return [
            { tag: "untouched", st: w({}), base: "/s/sheet.jpg", original: true, beauty: 0 },
            { tag: "untouched, cut", st: w({ autoCut: true }), base: "/s/strip.jpg", original: true, beauty: 0 },
            { tag: "filtered", st: w({ filterId: "aaaa0001" }), base: "file:///s/filtered.jpg", original: false, beauty: 0 },
            { tag: "brightness", st: w({ brightness: 0.2 }), base: "file:///s/filtered.jpg", original: false, beauty: 0 },
            { tag: "beauty not in preview", st: w({ beautyEnabled: true }), base: "/s/sheet.jpg", original: false, beauty: 0.7 },
            { tag: "beauty in preview", st: w({ beautyEnabled: true, baked: true }), base: "file:///s/filtered.jpg", original: false, beauty: 0 },
            { tag: "a sticker", st: w({ stickers: [{ path: "x" }] }), base: "/s/sheet.jpg", original: false, beauty: 0 }
        ];
    }
    function test_finalPlan(row) {
        var p = FS.finalPlan(row.st, 1234, 0.5);
        compare(p.base, row.base);
        compare(p.useOriginal, row.original);
        compare(p.beautyAmount, row.beauty);
        compare(p.requestId, "fin_1234_50000");
    }

    // ------------------------------------------------------------------ the screen
    function test_defaultFilterShowsWithoutATap() {
        make({}, { defaultFilterId: "aaaa0002", autoCut: true });
        compare(requests.length, 0);
        tryVerify(function() { return tc.requests.length === 1; }, longWaitMs);
        compare(requests[0].id, "aaaa0002");
        compare(requests[0].autoCut, true);
        compare(requests[0].printer, "DS-RX1");
        compare([requests[0].brighten, requests[0].whiten, requests[0].strength], [0, 0, 1]);
        verify(screen.isApplying);
        fakeFilters.filterApplyComplete(true, "/session/filtered_1.jpg");
        verify(!screen.isApplying);
        verify(screen.previewPath.indexOf("file:///session/filtered_1.jpg?t=") === 0);
        fakeFilters.filterApplyComplete(false, "");
        verify(screen.previewPath.indexOf("file:///session/filtered_1.jpg?t=") === 0);
        compare(child("errorBanner").visible, true);
    }

    function test_strengthSendsOneRequestAfterTheLastMove() {
        make({}, {});
        wait(450);
        compare(requests.length, 0);
        screen.chooseFilter("aaaa0001");
        // The moves come faster than the settle time; a starved machine can stretch a pause past
        // it, and then more than one request is right, so the counts are checked only when not.
        var steady = true;
        var last = 0;
        for (var i = 0; i < 5; ++i) {
            screen.setStrength(0.5 + i * 0.1);
            var now = Date.now();
            if (i > 0 && now - last >= FS.filterDebounceMs)
                steady = false;
            last = now;
            wait(100);
        }
        if (steady && Date.now() - last < FS.filterDebounceMs)
            compare(requests.length, 0);
        tryVerify(function() { return tc.requests.length >= 1; }, longWaitMs);
        if (steady)
            compare(requests.length, 1);
        fuzzyCompare(requests[requests.length - 1].strength, 0.9, 0.001);
        var sent = requests.length;
        wait(450); // nothing more comes after the last move
        compare(requests.length, sent);
        screen.chooseOriginal();
        compare(screen.selectedFilterId, "");
        compare(screen.previewPath, "file:///session/collage.jpg");
        verify(cancels > 0);
    }

    function test_beautyWaitsForASkinTap() {
        make({ filter_enabled: "true" }, {});
        screen.setBeautyEnabled(true);
        verify(screen._skinTapMode);
        wait(500);
        compare(requests.length, 0);
        // A tap outside the painted image only leaves tap mode.
        screen.sampleSkinAt(FS.tapFractions(-5, 10, { x: 0, y: 0, width: 100, height: 100 }));
        verify(!screen._skinTapMode);
        compare(screen._skinColors.length, 0);
        screen._skinTapMode = true;
        screen.sampleSkinAt({ x: 0.4, y: 0.3 });
        compare(screen._skinColors, ["#d7a587"]);
        var tapped = Date.now();
        wait(300);
        if (Date.now() - tapped < FS.beautyDebounceMs)
            compare(requests.length, 0);
        tryVerify(function() { return tc.requests.length === 1; }, longWaitMs);
        compare(requests[0].beauty, true);
        compare(requests[0].skin, ["#d7a587"]);
        compare(requests[0].id, "");
        verify(screen._beautyBakedIntoPreview);
    }

    function test_favouritesOnly() {
        fakeFilters.favorites = [{ id: "aaaa0002", name: "Cool", favorite: true }];
        make({}, {});
        compare(screen.filterList.length, 1);
        verify(child("favoritesBadge").visible);
        make({}, {});
        fakeFilters.favorites = [];
        make({}, {});
        compare(screen.filterList.length, 2);
        verify(!child("favoritesBadge").visible);
    }

    function test_untouchedFinalReturnsTheComposition() {
        make({}, { autoCut: false });
        child("continueButton").clicked();
        verify(screen.isProcessingFinal);
        verify(!child("continueButton").enabled);
        tryVerify(function() { return tc.finals.length === 1; }, longWaitMs);
        compare(finals[0].base, "/session/collage.jpg");
        compare(finals[0].stickers, []);
        fakeEvents.stripFinalized("fin_other", "/x/other.jpg", "");
        compare(completeSpy.count, 0);
        fakeEvents.stripFinalized(finals[0].id, "/session/final_1.jpg", "/session/strip_f.jpg");
        compare(completeSpy.count, 1);
        compare(completeSpy.signalArguments[0][0], "file:///session/collage.jpg");
        compare(completeSpy.signalArguments[0][1], "/session/strip_f.jpg");
        verify(!screen.isProcessingFinal);
    }

    function test_finalFollowsTheStateAtThePress() {
        make({ filter_enabled: "true" }, { beautyFilter: true, defaultSkinTone: "#c08a70" });
        tryVerify(function() { return tc.requests.length === 1; }, longWaitMs);
        fakeFilters.filterApplyComplete(true, "/session/filter_base_strip.jpg");
        screen.pressContinue();
        tryVerify(function() { return tc.finals.length === 1; }, longWaitMs);
        compare(finals[0].base, "file:///session/filter_base_strip.jpg");
        compare(finals[0].beauty, 0);  // already in the preview
        // Switched off while the final is being made: the screen now looks untouched, but the
        // answer still gives the final image, not the original composition.
        screen.setBeautyEnabled(false);
        fakeEvents.stripFinalized(finals[0].id, "/session/final_2.jpg", "");
        compare(completeSpy.count, 1);
        compare(completeSpy.signalArguments[0][0], "/session/final_2.jpg");
    }

    // A guest who taps "Tiếp tục ▶" right after a filter gets that filter: the press waits until
    // the filtered preview is there.
    function test_quickContinueWaitsForTheChosenFilter() {
        make({}, {});
        screen.chooseFilter("aaaa0001");
        verify(!child("continueButton").enabled);
        screen.pressContinue();
        compare(screen.isProcessingFinal, false);
        tryVerify(function() { return tc.requests.length === 1; }, longWaitMs);
        verify(!child("continueButton").enabled);
        fakeFilters.filterApplyComplete(true, "/session/filter_base_strip.jpg");
        verify(child("continueButton").enabled);
        screen.pressContinue();
        tryVerify(function() { return tc.finals.length === 1; }, longWaitMs);
        compare(finals[0].base, "file:///session/filter_base_strip.jpg");
    }

    function test_failedAndLostFinals() {
        var saved = FS.finalWatchdogMs;
        FS.finalWatchdogMs = 300;
        make({}, {});
        FS.finalWatchdogMs = saved;
        screen.pressContinue();
        tryVerify(function() { return tc.finals.length === 1; }, longWaitMs);
        fakeEvents.stripFinalized(finals[0].id, "", "");
        compare(screen.applyError, "Không thể tạo ảnh cuối. Vui lòng thử lại.");
        verify(child("continueButton").enabled);
        screen.pressContinue();
        tryVerify(function() { return tc.finals.length === 2; }, longWaitMs);
        tryCompare(screen, "isProcessingFinal", false, longWaitMs);
        compare(screen.applyError, FS.texts.finalTimeout);
        fakeEvents.stripFinalized(finals[1].id, "/late.jpg", "");
        compare(completeSpy.count, 0);
    }

    function test_paidSessionHasNoWayBack() {
        make({ payment_enabled: "true" }, {});
        verify(!child("backButton").visible);
        verify(!child("closeButton").visible);
        make({}, {});
        verify(child("backButton").visible);
        screen.chooseFilter("aaaa0001");
        child("backButton").clicked();
        compare(backSpy.count, 1);
        wait(450);
        compare(requests.length, 0);
    }

    function test_cutModeShowsTheStripWhenReady() {
        make({}, { autoCut: true }, { _previewLoading: true, collagePath: "/session/sheet.jpg" });
        verify(child("previewLoadingBadge").visible);
        verify(!child("continueButton").enabled);
        screen.collagePath = "/session/strip.jpg";
        screen._previewLoading = false;
        compare(screen.previewPath, "file:///session/strip.jpg");
        verify(child("continueButton").enabled);
        screen.pressContinue();
        tryVerify(function() { return tc.finals.length === 1; }, longWaitMs);
        compare(finals[0].base, "/session/strip.jpg");
        compare(finals[0].autoCut, true);
    }
}
}
