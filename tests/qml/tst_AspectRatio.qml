import QtQuick
import QtTest
import "qrc:/js/AspectRatio.js" as AspectRatio

TestCase {
    name: "AspectRatio"

    function test_designSize_data() {
        return [
            { tag: "16:9", key: "16:9", w: 1920, h: 1080 },
            { tag: "16:10", key: "16:10", w: 1920, h: 1200 },
            { tag: "4:3", key: "4:3", w: 1920, h: 1440 },
            { tag: "3:2", key: "3:2", w: 1920, h: 1280 },
            { tag: "21:9", key: "21:9", w: 1920, h: 823 },
            { tag: "custom 5:4", key: "5:4", w: 1920, h: 1536 },
            { tag: "custom 16:10 typed", key: "16:10", w: 1920, h: 1200 },
            { tag: "not a ratio", key: "abc", w: 1920, h: 1080 },
            { tag: "zero width", key: "0:9", w: 1920, h: 1080 },
            { tag: "negative", key: "-4:3", w: 1920, h: 1080 },
            { tag: "empty", key: "", w: 1920, h: 1080 },
            { tag: "auto is the window", key: "auto", w: 1366, h: 768 }
        ];
    }
    function test_designSize(data) {
        var size = AspectRatio.ratioDesignSize(data.key, 1366, 768);
        compare(size.w, data.w);
        compare(size.h, data.h);
    }

    function test_detect_data() {
        return [
            { tag: "1920x1080", sw: 1920, sh: 1080, key: "16:9" },
            { tag: "2560x1080", sw: 2560, sh: 1080, key: "21:9" },
            { tag: "1280x1024", sw: 1280, sh: 1024, key: "4:3" },
            { tag: "1920x1200", sw: 1920, sh: 1200, key: "16:10" },
            { tag: "1500x1000", sw: 1500, sh: 1000, key: "3:2" },
            { tag: "portrait 1080x1920", sw: 1080, sh: 1920, key: "4:3" },
            { tag: "no screen", sw: 0, sh: 0, key: "16:9" }
        ];
    }
    function test_detect(data) {
        compare(AspectRatio.detectScreenRatio(data.sw, data.sh), data.key);
    }

    function test_letterbox() {
        // Full screen 1920x1080 showing a 4:3 canvas: scale 0.75, bars of 240 px.
        var d = AspectRatio.ratioDesignSize("4:3", 1920, 1080);
        var scale = AspectRatio.contentScale(1920, 1080, d.w, d.h);
        compare(scale, 0.75);
        compare(d.w * scale, 1440);
        compare(AspectRatio.canvasOffset(1920, d.w, scale), 240);
        compare(AspectRatio.canvasOffset(1080, d.h, scale), 0);
        compare(AspectRatio.contentScale(100, 100, 0, 0), 100, "a zero design size never divides by zero");
    }

    function test_windowedSize() {
        var s = AspectRatio.windowSizeFor("16:10");
        compare(s.w, 1440);
        compare(s.h, 900);
        compare(AspectRatio.windowSizeFor("auto"), null);
        var c = AspectRatio.centredPosition(1920, 1080, 1440, 900);
        compare(c.x, 240);
        compare(c.y, 90);
        c = AspectRatio.centredPosition(1280, 720, 1440, 900);
        compare(c.x, 0, "a window larger than the screen sticks to the corner");
        compare(c.y, 0);
    }

    function test_customRow() {
        compare(AspectRatio.customKey("16", "10"), "16:10");
        verify(AspectRatio.isPresetKey(AspectRatio.customKey("16", "10")), "16:10 typed by hand is the preset");
        compare(AspectRatio.customKey("", "10"), "");
        compare(AspectRatio.customKey("0", "10"), "");
        compare(AspectRatio.customPreview("5", "4"), "→ thiết kế 1920 × 1536 px");
        compare(AspectRatio.customPreview("5", ""), "nhập chiều rộng : chiều cao");
        verify(!AspectRatio.isPresetKey("5:4"));
    }

    function test_readout() {
        compare(AspectRatio.readout(1920, 1080, 1920, 1440, 0.75),
                "Màn hình: 1920×1080  |  Thiết kế: 1920×1440  |  Tỉ lệ hiển thị: 75%  (có letterbox)");
        compare(AspectRatio.readout(1920, 1080, 1920, 1080, 1),
                "Màn hình: 1920×1080  |  Thiết kế: 1920×1080  |  Tỉ lệ hiển thị: 100%  (khít màn hình)");
    }
}
