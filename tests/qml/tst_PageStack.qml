import QtQuick
import QtQuick.Controls
import QtTest
import "qrc:/js/PageStack.js" as PageStack

// A page that fails to load leaves nothing on the stack; one that loads is pushed as usual.
TestCase {
    name: "PageStack"
    width: 200
    height: 200
    when: windowShown

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item { objectName: "home" }
    }

    function test_missingPageLeavesTheStackAlone() {
        ignoreWarning(/PageStack: cannot load qrc:\/pages\/NoSuchPage\.qml: .*/);
        compare(PageStack.push(stack, "qrc:/pages/NoSuchPage.qml", { eventId: 3 }), null);
        compare(stack.depth, 1);
        compare(stack.currentItem.objectName, "home");
    }

    function test_existingPageIsPushed() {
        var page = PageStack.push(stack, Qt.resolvedUrl("data/SimplePage.qml"), { label: "shown" });
        verify(page !== null);
        compare(stack.depth, 2);
        compare(page.label, "shown");
        stack.pop(null);
        compare(stack.depth, 1);
    }
}
