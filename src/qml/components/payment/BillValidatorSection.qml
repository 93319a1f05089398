import QtQuick
import QtQuick.Controls
import "../../js/Payment.js" as Payment

// The bill validator's port: status, port list shared with the shutter button, connect/disconnect.
Column {
    id: section
    property var settingsPage: null
    property var acceptor: typeof billAcceptor !== "undefined" ? billAcceptor : null
    readonly property var ports: settingsPage && settingsPage._comPorts ? settingsPage._comPorts : ["(Không tìm thấy cổng COM)"]
    signal notice(string text)
    spacing: 10

    function _setting(key, def) {
        return typeof eventManager !== "undefined" && eventManager ? eventManager.getAppSetting(key, def) : def;
    }
    function _setSetting(key, value) {
        if (typeof eventManager !== "undefined" && eventManager)
            eventManager.setAppSetting(key, value);
    }

    Row {
        spacing: 10
        Rectangle {
            width: 14; height: 14; radius: 7
            anchors.verticalCenter: parent.verticalCenter
            color: section.acceptor && section.acceptor.connected ? "#4cd964" : "#777777"
            SequentialAnimation on opacity {
                running: section.acceptor && section.acceptor.connected; loops: Animation.Infinite
                NumberAnimation { to: 0.3; duration: 700 }
                NumberAnimation { to: 1; duration: 700 }
            }
        }
        Text {
            color: "white"; font.pixelSize: 15
            text: !section.acceptor ? "Máy đọc tiền chưa kết nối"
                : section.acceptor.connected ? "Máy đọc tiền đang kết nối — " + section.acceptor.portName
                : section.acceptor.scanning ? "Đang tự động dò cổng COM..." : "Máy đọc tiền chưa kết nối"
        }
    }
    Row {
        spacing: 10
        ComboBox {
            id: portBox
            width: 300
            model: section.ports
            Component.onCompleted: {
                var i = section.ports.indexOf(section._setting("bill_acceptor_port", ""));
                currentIndex = i >= 0 ? i : 0;
            }
        }
        Button {
            text: "⟳"
            ToolTip.visible: hovered; ToolTip.text: "Làm mới danh sách cổng"
            onClicked: if (section.settingsPage) section.settingsPage.refreshComPorts()
        }
        Button {
            text: section.acceptor && section.acceptor.connected ? "Ngắt kết nối" : "Kết nối"
            onClicked: {
                if (!section.acceptor) return;
                if (section.acceptor.connected) {
                    section.acceptor.closePort();
                    section._setSetting("bill_acceptor_port", "");
                    section.notice("Đã ngắt kết nối máy đọc tiền");
                    return;
                }
                var port = portBox.currentText;
                if (port === "" || port === "(Không tìm thấy cổng COM)") return;
                if (section.acceptor.openPort(port)) {
                    section._setSetting("bill_acceptor_port", port);
                    section.notice("Đã kết nối máy đọc tiền: " + port);
                } else {
                    section.notice("Không thể kết nối cổng " + port);
                }
            }
        }
    }
    Text { text: "Mệnh giá hỗ trợ: 10.000 ₫ · 20.000 ₫ · 50.000 ₫ · 100.000 ₫ · 200.000 ₫ · 500.000 ₫"; color: "#aaaaaa"; font.pixelSize: 13 }
}
