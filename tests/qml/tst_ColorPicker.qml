import QtQuick
import QtTest
import "qrc:/components"

Item {
    width: 400
    height: 400

    ColorPicker {
        id: picker
        width: 320
    }
    SignalSpy { id: editedSpy; target: picker; signalName: "colorEdited" }

    TestCase {
        name: "ColorPicker"
        when: windowShown

        function init() { editedSpy.clear(); }

        function test_defaults() {
            compare(picker.implicitWidth, 320);
            compare(picker.fieldHeight, Math.max(180, 320 * 0.58));
            compare(picker.implicitHeight, picker.fieldHeight + 110);
        }

        function test_hueNeverReachesOne() {
            picker.setHueAt(100000);
            compare(picker.hue, 0.9999);
            picker.setHueAt(-5);
            compare(picker.hue, 0);
            compare(editedSpy.count, 2);
        }

        function test_fieldClamps() {
            picker.setSaturationValueAt(-10, 10000);
            compare(picker.saturation, 0);
            compare(picker.value, 0);
            picker.setSaturationValueAt(10000, -10);
            compare(picker.saturation, 1);
            compare(picker.value, 1);
            compare(picker.pickedColor.a, 1, "always opaque");
        }

        function test_outsideColourFollowsWithoutEdit() {
            picker.pickedColor = "#ff0000";
            fuzzyCompare(picker.hue, 0, 0.001);
            fuzzyCompare(picker.saturation, 1, 0.001);
            fuzzyCompare(picker.value, 1, 0.001);
            picker.pickedColor = "#808080";
            compare(picker.hue, 0, "a grey has no hue");
            compare(editedSpy.count, 0, "colours set from outside are not edits");
        }
    }
}
