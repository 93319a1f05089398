import QtQuick
import QtTest
import "qrc:/js/ExposureHelper.js" as Exposure

// Exposure texts read as numbers, and the order in which the brightness buttons try exposure
// compensation, shutter speed and ISO on a camera that accepts or refuses values.
TestCase {
    name: "ExposureHelper"

    function test_parse_data() {
        return [
            { tag: "fraction", f: "shutter", text: "1/125", want: 1 / 125 },
            { tag: "long exposure", f: "shutter", text: "0\"5", want: 0.5 },
            { tag: "long exposure whole", f: "shutter", text: "2\"5", want: 2.5 },
            { tag: "seconds", f: "shutter", text: "4", want: 4 },
            { tag: "bulb", f: "shutter", text: "BULB", want: -1 },
            { tag: "empty shutter", f: "shutter", text: "", want: -1 },
            { tag: "zero denominator", f: "shutter", text: "1/0", want: -1 },
            { tag: "f slash", f: "aperture", text: "f/5.6", want: 5.6 },
            { tag: "F no slash", f: "aperture", text: "F8", want: 8 },
            { tag: "plain", f: "aperture", text: " 11 ", want: 11 },
            { tag: "aperture junk", f: "aperture", text: "f/x", want: -1 },
            { tag: "iso", f: "iso", text: "400", want: 400 },
            { tag: "iso auto", f: "iso", text: "Auto", want: -1 }
        ];
    }
    function test_parse(d) {
        var fn = d.f === "shutter" ? Exposure.parseShutterToSeconds
               : d.f === "aperture" ? Exposure.parseApertureToFnum : Exposure.parseISOToNumber;
        fuzzyCompare(fn(d.text), d.want, 1e-9);
    }

    function test_shutterIndexSortsAndDrops() {
        var s = Exposure.buildShutterIndex(["1/60", "BULB", "1/250", "0\"5", "1/125"]);
        compare(s.map(function(e) { return e.value; }), ["1/250", "1/125", "1/60", "0\"5"]);
    }

    function test_findInSorted_data() {
        return [
            { tag: "same text", list: ["1/125", "1/100", "1/80"], cur: "1/100", want: 1 },
            { tag: "nearest by seconds", list: ["1/125", "1/100", "1/80"], cur: "1/90", want: 1 },
            { tag: "empty current", list: ["1/125", "1/100"], cur: "", want: -1 },
            { tag: "unreadable current", list: ["1/125", "1/100"], cur: "BULB", want: -1 },
            { tag: "empty list", list: [], cur: "1/100", want: -1 }
        ];
    }
    function test_findInSorted(d) {
        var s = Exposure.buildShutterIndex(d.list);
        compare(Exposure.findInSorted(s, d.cur, Exposure.parseShutterToSeconds, "seconds"), d.want);
    }

    function test_findApertureWithoutPrefix() {
        var s = [{ value: "4.0", n: 4 }, { value: "5.6", n: 5.6 }, { value: "8", n: 8 }];
        compare(Exposure.findInSorted(s, "f/5.6", Exposure.parseApertureToFnum, "n"), 1);
        compare(Exposure.findInSorted(s, "f/7.1", Exposure.parseApertureToFnum, "n"), 2);
    }

    // A camera that records what was set and refuses the values in `refuse`.
    function camera(props) {
        var cam = {
            isConnected: true, exposureCompensationList: [], exposureCompensation: "",
            isoList: [], iso: "", shutterSpeedList: [], shutterSpeed: "", refuse: [], sets: [],
            setExposureCompensation: function(v) { return this._set("ev", v); },
            setIso: function(v) { return this._set("iso", v); },
            setShutterSpeed: function(v) { return this._set("tv", v); },
            _set: function(what, v) { if (this.refuse.indexOf(v) >= 0) return false; this.sets.push(what + "=" + v); return true; }
        };
        for (var k in props) cam[k] = props[k];
        return cam;
    }

    function test_brightness_data() {
        var tv = ["1/250", "1/125", "1/100", "1/80", "1/60"];
        var iso = ["100", "200", "400", "800"];
        return [
            { tag: "disconnected", cam: { isConnected: false }, dir: 1, text: "Camera chưa kết nối", sets: [] },
            { tag: "ev step up", cam: { exposureCompensationList: ["-1", "0", "+1"], exposureCompensation: "0" }, dir: 1,
              text: "Tăng sáng  EV +1", sets: ["ev=+1"] },
            { tag: "ev at the top stops", cam: { exposureCompensationList: ["-1", "0", "+1"], exposureCompensation: "+1", isoList: iso, iso: "100" },
              dir: 1, text: "EV: Đã ở mức sáng nhất", sets: [] },
            { tag: "ev at the bottom stops", cam: { exposureCompensationList: ["-1", "0"], exposureCompensation: "-1" },
              dir: -1, text: "EV: Đã ở mức tối nhất", sets: [] },
            { tag: "ev unknown value starts mid", cam: { exposureCompensationList: ["-2", "-1", "0", "+1"], exposureCompensation: "x" },
              dir: -1, text: "Giảm sáng  EV -1", sets: ["ev=-1"] },
            { tag: "ev refused goes on to shutter", cam: { exposureCompensationList: ["-1", "0", "+1"], exposureCompensation: "0", refuse: ["+1"],
              shutterSpeedList: tv, shutterSpeed: "1/125" }, dir: 1, text: "Tăng sáng  Tv 1/100", sets: ["tv=1/100"] },
            { tag: "brighter at 1/100 raises iso", cam: { shutterSpeedList: tv, shutterSpeed: "1/100", isoList: iso, iso: "200" },
              dir: 1, text: "Tăng sáng  ISO 400", sets: ["iso=400"] },
            { tag: "brighter at top iso stops", cam: { shutterSpeedList: tv, shutterSpeed: "1/100", isoList: iso, iso: "800" },
              dir: 1, text: "ISO: Đã ở mức cao nhất", sets: [] },
            { tag: "no iso: shutter past the limit", cam: { shutterSpeedList: tv, shutterSpeed: "1/100" },
              dir: 1, text: "Tăng sáng  Tv 1/80", sets: ["tv=1/80"] },
            { tag: "darker lowers iso first", cam: { shutterSpeedList: tv, shutterSpeed: "1/100", isoList: iso, iso: "400" },
              dir: -1, text: "Giảm sáng  ISO 200", sets: ["iso=200"] },
            { tag: "darker at lowest iso: faster shutter", cam: { shutterSpeedList: tv, shutterSpeed: "1/100", isoList: iso, iso: "100" },
              dir: -1, text: "Giảm sáng  Tv 1/125", sets: ["tv=1/125"] },
            { tag: "nearest shutter is current", cam: { shutterSpeedList: ["1/125", "1/100", "1/80"], shutterSpeed: "1/90", isoList: iso, iso: "100" },
              dir: -1, text: "Giảm sáng  Tv 1/125", sets: ["tv=1/125"] },
            { tag: "darkest everywhere", cam: { shutterSpeedList: tv, shutterSpeed: "1/250", isoList: iso, iso: "100" },
              dir: -1, text: "Đã ở mức tối nhất", sets: [] }
        ];
    }
    function test_brightness(d) {
        var cam = camera(d.cam);
        compare(Exposure.adjustBrightness(cam, d.dir), d.text);
        compare(cam.sets, d.sets);
    }
}
