import QtQuick
import QtTest
import "qrc:/components"

Item {
    width: 600
    height: 600

    ConfigSection {
        id: section
        width: 600
        title: "Mục"
        content: Component { Rectangle { implicitHeight: 100; color: "red" } }
    }

    TestCase {
        name: "ConfigSection"
        when: windowShown

        function test_collapseDestroysContent() {
            compare(section.implicitHeight, 50 + 100 + 24);
            mouseClick(section, 100, 25);
            verify(!section.expanded);
            compare(section.implicitHeight, 50);
            mouseClick(section, 100, 25);
            verify(section.expanded);
            compare(section.implicitHeight, 174);
        }
    }
}
