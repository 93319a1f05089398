import QtQuick
import QtTest
import "qrc:/components"

Item {
    id: root

    // Stands in for printerConfig: takes files named good.icc only.
    QtObject {
        id: settings
        property string lastPath: ""
        function systemColorProfileDirectory() { return "/usr/share/color/icc"; }
        function systemColorProfilePlaces() { return [{ name: "Hồ sơ màu hệ thống", path: "/usr/share/color/icc" }]; }
        function browseForIccProfile(path) {
            lastPath = path;
            return path.endsWith("good.icc") ? "/profiles/good.icc" : "";
        }
        function iccLastError() { return "Đây không phải profile của máy in."; }
    }

    IccProfileDialog {
        id: dialog
        config: settings
    }

    SignalSpy { id: chosen; target: dialog; signalName: "profileChosen" }
    SignalSpy { id: rejected; target: dialog; signalName: "profileRejected" }

    TestCase {
        name: "IccProfileDialog"

        function test_handsThePickToTheSettings() {
            compare(String(dialog.folder), "file:///usr/share/color/icc");
            compare(dialog.extraPlaces, [{ name: "Hồ sơ màu hệ thống", path: "/usr/share/color/icc" }]);
            dialog.take("file:///profiles/good.icc");
            compare(settings.lastPath, "file:///profiles/good.icc");
            compare(chosen.count, 1);
            compare(chosen.signalArguments[0][0], "/profiles/good.icc");

            dialog.take("file:///profiles/display.icc");
            compare(rejected.count, 1);
            compare(rejected.signalArguments[0][0], "Đây không phải profile của máy in.");
            compare(chosen.count, 1);
        }
    }
}
