import QtQuick
import "../../components"
import "../../js/ResultSwitches.js" as RS

// The switches of the result and photo composition screens: flip button, print immediately
// (Studio only), QR code and date-time stamp on the print. Each card reads its setting when the
// tab is built; a tap flips it, stores "true" or "false" at once through the store (which emits
// appSettingChanged, so an open result screen follows the QR switch) and shows the page's notice.
Column {
    id: section
    // Any object with _setting(key, default), _setSetting(key, value) and _toast(text).
    property var store: null
    readonly property bool paymentOn: _read("payment_enabled", "false") === "true"
    // Whether cloud storage is set up (null: not known, nothing said); read when the tab is built
    // and at each flip.
    property var uploader: typeof s3Uploader !== "undefined" ? s3Uploader : null
    property var cloudConfigured: uploader ? uploader.isConfigured() : null
    // key -> "true" / "false", as stored.
    property var values: _readAll()
    spacing: 14

    function _read(key, def) { return store ? String(store._setting(key, def)) : def; }
    function _readAll() {
        var v = {};
        for (var i = 0; i < RS.cards.length; ++i)
            v[RS.cards[i].key] = _read(RS.cards[i].key, "false");
        return v;
    }
    function isOn(key) { return values[key] === "true"; }
    function flip(key) {
        var c = RS.card(key);
        if (!c || !store)
            return;
        var now = !isOn(key);
        var v = Object.assign({}, values);
        v[key] = RS.stored(now);
        values = v;
        store._setSetting(key, RS.stored(now));
        if (uploader)
            cloudConfigured = uploader.isConfigured();
        if (key === "qr_code_enabled" && RS.qrWithoutCloud(now, cloudConfigured) && store._toastWarning)
            store._toastWarning(RS.notice(now, c) + ". " + RS.qrWithoutCloudText);
        else
            store._toast(RS.notice(now, c));
    }

    Repeater {
        model: RS.cards
        Column {
            width: section.width
            spacing: 14
            visible: RS.shown(modelData, section.paymentOn)
            Text {
                visible: modelData.section !== ""
                text: modelData.section
                color: "#ffffff"; font.pixelSize: 20; font.bold: true
            }
            ToggleCard {
                objectName: "toggle_" + modelData.key
                on: section.isOn(modelData.key)
                accent: modelData.accent
                title: modelData.title
                description: modelData.description
                onToggled: section.flip(modelData.key)
            }
            Text {
                objectName: modelData.key === "qr_code_enabled" ? "qrWithoutCloud" : ""
                width: parent.width
                visible: modelData.key === "qr_code_enabled" && RS.qrWithoutCloud(section.isOn(modelData.key), section.cloudConfigured)
                text: RS.qrWithoutCloudText
                color: "#fbbf24"; font.pixelSize: 14; wrapMode: Text.WordWrap
            }
        }
    }
}
