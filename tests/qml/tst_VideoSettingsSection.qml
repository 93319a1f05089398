import QtQuick
import QtTest
import "qrc:/js/VideoSettings.js" as VideoSettings

Item {
    id: root
    width: 1200
    height: 1000

    // The app settings as the event manager keeps them: text keys and values.
    QtObject {
        id: store
        property var values: ({})
        property string lastToast: ""
        function _setting(key, def) { return values.hasOwnProperty(key) ? values[key] : def; }
        function _setSetting(key, value) { var v = values; v[key] = value; values = v; }
        function _toast(text) { lastToast = text; }
        property string lastError: ""
        function _toastError(text) { lastError = text; }
    }
    // The picker's model as the section asks it to read a chosen frame.
    QtObject {
        id: inspector
        property var asked: []
        signal imageInspected(string path, var info)
        function inspectImage(path) { asked = asked.concat([path]); }
    }

    Component {
        id: sectionComponent
        Loader {
            width: 1100
            source: "qrc:/pages/settings/VideoSettingsSection.qml"
            onLoaded: item.store = store
        }
    }

    TestCase {
        name: "VideoSettingsSection"
        when: windowShown

        function build() {
            var loader = createTemporaryObject(sectionComponent, root);
            tryCompare(loader, "status", Loader.Ready, longWaitMs);
            return loader.item;
        }
        function find(item, name) {
            if (!item)
                return null;
            if (item.objectName === name)
                return item;
            for (var i = 0; i < item.children.length; ++i) {
                var found = find(item.children[i], name);
                if (found)
                    return found;
            }
            return null;
        }
        function init() {
            store.values = {};
            store.lastToast = "";
            store.lastError = "";
            inspector.asked = [];
        }

        function test_defaults() {
            var section = build();
            compare(section.videoOn, true);
            compare(section.timelapseOn, false);
            verify(find(section, "resolutionCard").visible);
            verify(find(section, "resolution_1920").selected);
            verify(!find(section, "resolution_2560").selected);
            verify(!find(section, "frameCard").visible);
            verify(!find(section, "durationCard").visible);
        }

        function test_clicksSaveAndTheNextPageLoadsThem() {
            var section = build();
            mouseClick(find(section, "videoToggle"));
            compare(store.values.video_enabled, "false");
            compare(store.lastToast, "Đã tắt: Tạo Video");
            verify(!find(section, "resolutionCard").visible, "hidden while the video is off");
            mouseClick(find(section, "videoToggle"));
            compare(store.lastToast, "Đã bật: Tạo Video");
            mouseClick(find(section, "resolution_3840"));
            compare(store.values.video_resolution, "3840");
            compare(store.lastToast, "Độ phân giải video: 2160p 4K");
            mouseClick(find(section, "timelapseToggle"));
            compare(store.values.timelapse_enabled, "true");
            compare(store.lastToast, "Đã bật: Video Timelapse");
            verify(find(section, "durationCard").visible);
            mouseClick(find(section, "duration_15"));
            compare(store.values.timelapse_duration, "15");
            compare(store.lastToast, "Thời lượng timelapse: 15 giây");

            var again = build();
            compare(again.videoOn, true);
            verify(find(again, "resolution_3840").selected);
            verify(!find(again, "resolution_1920").selected);
            compare(again.timelapseOn, true);
            verify(find(again, "duration_15").selected);
        }

        function test_unofferedResolutionSelectsNothing() {
            store.values = { video_resolution: "2000", video_enabled: "yes" };
            var section = build();
            compare(section.videoOn, false, "only the exact text true is on");
            section.videoOn = true;
            verify(!find(section, "resolution_1920").selected);
            verify(!find(section, "resolution_2560").selected);
            verify(!find(section, "resolution_3840").selected);
        }

        function test_frameChooseAndClear() {
            store.values = { timelapse_enabled: "true" };
            var section = build();
            section.chooseFrame("file:///tmp/khung%20m%E1%BB%9Bi.png");
            compare(store.values.timelapse_frame, "/tmp/khung mới.png");
            compare(store.lastToast, "Đã chọn khung cho video timelapse");
            compare(String(find(section, "frameThumb").source), "file:///tmp/khung mới.png");
            section.clearFrame();
            compare(store.values.timelapse_frame, "");
            compare(store.lastToast, "Đã bỏ khung video timelapse");
            verify(!find(section, "clearFrameButton").enabled, "nothing to remove");
        }

        // A chosen frame is read before it is kept: only a readable PNG with a see-through area
        // becomes the time-lapse frame; anything else is refused on screen and the old one stays.
        function test_frameCheckedWhenChosen_data() {
            return [
                { tag: "frame with a slot", info: { readable: true, format: "png", transparent: true }, why: "" },
                { tag: "opaque png", info: { readable: true, format: "png", transparent: false },
                  why: "Không dùng được khung \"k.png\": khung không có vùng trong suốt cho video." },
                { tag: "jpeg named .png", info: { readable: true, format: "jpeg", transparent: false },
                  why: "Không dùng được khung \"k.png\": khung phải là ảnh PNG." },
                { tag: "unreadable", info: { readable: false, format: "", transparent: false },
                  why: "Không dùng được khung \"k.png\": không đọc được file ảnh." }
            ];
        }
        function test_frameCheckedWhenChosen(d) {
            store.values = { timelapse_enabled: "true", timelapse_frame: "/old/khung.png" };
            var section = build();
            section.inspector = inspector;
            section.chooseFrame("file:///tmp/k.png");
            compare(inspector.asked, ["/tmp/k.png"]);
            compare(store.values.timelapse_frame, "/old/khung.png", "nothing kept before the file is read");
            inspector.imageInspected("/tmp/other.png", d.info);   // not the one asked for
            compare(store.values.timelapse_frame, "/old/khung.png");
            inspector.imageInspected("/tmp/k.png", d.info);
            var line = find(section, "frameRefusal");
            if (d.why === "") {
                compare(store.values.timelapse_frame, "/tmp/k.png");
                compare(store.lastToast, "Đã chọn khung cho video timelapse");
                verify(!line.visible);
            } else {
                compare(store.values.timelapse_frame, "/old/khung.png");
                compare(store.lastError, d.why);
                verify(line.visible);
                compare(line.text, "⚠ " + d.why);
                compare(store.lastToast, "");
            }
        }

        function test_rules() {
            compare(VideoSettings.frameSource(""), "");
            compare(VideoSettings.frameSource("C:\\frames\\a.png"), "file:///C:/frames/a.png");
            compare(VideoSettings.frameSource("qrc:/x.png"), "qrc:/x.png");
            compare(VideoSettings.localPath("file:///tmp/100%.png"), "/tmp/100%.png");
        }
    }
}
