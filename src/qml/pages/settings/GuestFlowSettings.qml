import QtQuick
import QtQuick.Controls
import "../../components"
import "../../components/filter"
import "../../js/GuestFlowSettings.js" as GF

// The general tab's guest-flow cards: the filter step with the guests' text and signature tools
// after it, the self booth and its packages, merged frame sizes, the default print quantity and
// the custom texts. Each card reads its setting when
// the tab is built and stores every change at once through the store; the Studio-only cards are
// left out while payment is off.
Column {
    id: section
    // Any object with _setting(key, default), _setSetting(key, value), _toast(text) and
    // _toastError(text) (a refused price).
    property var store: null
    readonly property bool paymentOn: _read("payment_enabled", "false") === "true"
    property bool filterOn: _read("filter_enabled", "false") === "true"
    property bool selfBoothOn: _read("selfbooth_enabled", "false") === "true"
    property bool mergeOn: _read("merge_frametype_enabled", "false") === "true"
    property bool quantityOn: _read("default_print_qty_enabled", "false") === "true"
    property string galleryBase: _read("selfbooth_gallery_base_url", "")
    property int countdown: GF.countdownShown(_read("selfbooth_countdown_seconds", "10"))
    readonly property var minutes: GF.packageMinutes(_read)
    spacing: 14

    function _read(key, def) { return store ? String(store._setting(key, def)) : def; }
    function _write(key, value, toast) {
        if (!store)
            return;
        store._setSetting(key, value);
        if (toast)
            store._toast(toast);
    }
    function flip(key) {
        var card = GF.toggle(key);
        var now = !(_read(key, "false") === "true");
        if (key === "filter_enabled") filterOn = now;
        else if (key === "selfbooth_enabled") selfBoothOn = now;
        else if (key === "merge_frametype_enabled") mergeOn = now;
        else if (key === "default_print_qty_enabled") quantityOn = now;
        _write(key, now ? "true" : "false", GF.toggleToast(now, card.feature));
    }
    function saveGallery(text) {
        var value = GF.galleryToStore(text);
        if (value !== _read("selfbooth_gallery_base_url", ""))
            _write("selfbooth_gallery_base_url", value, "Đã lưu URL Gallery Self Booth");
        galleryBase = value;
        return value;
    }
    function stepCountdown(dir) {
        var value = GF.countdownStep(countdown, dir);
        if (value === countdown)
            return;
        countdown = value;
        _write("selfbooth_countdown_seconds", String(value), GF.countdownToast(value));
    }
    // Stores a package price typed by the operator; a refused one is said and the stored price
    // stays. Returns the price the field shows afterwards.
    function savePrice(index, text) {
        var key = "selfbooth_price" + (index + 1);
        var stored = GF.priceToStore(_read(key, "0"));
        var p = GF.parsePrice(text);
        if (!p.ok) {
            if (store && store._toastError)
                store._toastError(GF.priceRefused(minutes[index], p.error));
            return stored;
        }
        if (String(p.value) !== _read(key, "0"))
            _write(key, String(p.value), GF.priceToast(minutes[index], p.value));
        return p.value;
    }
    function saveQuantity(text) {
        var qty = GF.quantityToStore(text);
        _write("default_print_qty", String(qty), GF.quantityToast(qty));
        return qty;
    }
    function saveText(index, text) {
        var t = GF.texts[index];
        var value = GF.textToStore(text, t.fallback);
        _write(t.key, value, t.toast);
        return value;
    }

    component Heading: Text { color: "#ffffff"; font.pixelSize: 20; font.bold: true }
    component Note: Text { width: parent ? parent.width : 600; color: "#b8bcc8"; font.pixelSize: 12; wrapMode: Text.WordWrap }
    component FieldTitle: Text { color: "#ffffff"; font.pixelSize: 15; font.bold: true }
    component Panel: Rectangle {
        default property alias content: panelColumn.data
        width: parent ? parent.width : 600
        height: panelColumn.height + 28
        radius: 8
        color: "#1f2229"
        border.color: "#3a3d45"
        Column { id: panelColumn; x: 16; y: 14; width: parent.width - 32; spacing: 8 }
    }

    Heading { text: GF.toggle("filter_enabled").section }
    ToggleCard {
        objectName: "toggle_filter_enabled"
        on: section.filterOn
        title: GF.toggle("filter_enabled").title
        description: GF.toggle("filter_enabled").description
        onToggled: section.flip("filter_enabled")
    }
    TextOverlayCard {
        objectName: "textOverlaySettings"
        width: parent.width
        toast: section.store && section.store.settingsPage ? section.store.settingsPage.toast : null
    }

    Heading { visible: section.paymentOn; text: GF.toggle("selfbooth_enabled").section }
    ToggleCard {
        objectName: "toggle_selfbooth_enabled"
        visible: section.paymentOn
        on: section.selfBoothOn
        title: GF.toggle("selfbooth_enabled").title
        description: GF.toggle("selfbooth_enabled").description
        onToggled: section.flip("selfbooth_enabled")
    }
    Panel {
        objectName: "selfBoothDetails"
        visible: section.paymentOn
        FieldTitle { text: "URL Gallery Self Booth" }
        Note { text: GF.galleryHint }
        TextField {
            objectName: "galleryField"
            width: Math.min(parent.width, 640)
            placeholderText: GF.defaultGalleryBase
            text: section.galleryBase
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            onEditingFinished: text = section.saveGallery(text)
        }
        Item { width: 1; height: 6 }
        FieldTitle { text: "Đếm ngược trước khi chụp" }
        Row {
            spacing: 12
            Button {
                objectName: "countdownMinus"
                width: 48; height: 40
                text: "−"
                enabled: section.countdown > GF.countdownMin
                onClicked: section.stepCountdown(-1)
            }
            Text {
                objectName: "countdownValue"
                width: 90
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignHCenter
                text: section.countdown + " giây"
                color: "#ffffff"
                font.pixelSize: 17
                font.bold: true
            }
            Button {
                objectName: "countdownPlus"
                width: 48; height: 40
                text: "+"
                enabled: section.countdown < GF.countdownMax
                onClicked: section.stepCountdown(1)
            }
        }
        Item { width: 1; height: 6 }
        FieldTitle { text: "Giá gói Self Booth" }
        Note { text: GF.priceHint }
        Row {
            spacing: 16
            Repeater {
                model: 3
                Column {
                    spacing: 4
                    Text { text: section.minutes[index] + " phút"; color: "#ffffff"; font.pixelSize: 14 }
                    TextField {
                        objectName: "priceField" + index
                        width: 180
                        text: String(GF.priceToStore(section._read("selfbooth_price" + (index + 1), "0")))
                        // No validator: what was typed reaches savePrice whole, so a refusal can say
                        // what it was instead of silently dropping characters ("1e12" is not 112).
                        inputMethodHints: Qt.ImhDigitsOnly
                        onEditingFinished: text = String(section.savePrice(index, text))
                    }
                }
            }
        }
    }

    Heading { visible: section.paymentOn; text: GF.toggle("merge_frametype_enabled").section }
    ToggleCard {
        objectName: "toggle_merge_frametype_enabled"
        visible: section.paymentOn
        on: section.mergeOn
        title: GF.toggle("merge_frametype_enabled").title
        description: GF.toggle("merge_frametype_enabled").description
        onToggled: section.flip("merge_frametype_enabled")
    }

    Heading { visible: section.paymentOn; text: GF.toggle("default_print_qty_enabled").section }
    ToggleCard {
        objectName: "toggle_default_print_qty_enabled"
        visible: section.paymentOn
        on: section.quantityOn
        openHeight: 148
        title: GF.toggle("default_print_qty_enabled").title
        description: GF.toggle("default_print_qty_enabled").description
        onToggled: section.flip("default_print_qty_enabled")
        Row {
            y: 8
            spacing: 10
            Text { anchors.verticalCenter: parent.verticalCenter; text: "Số bản in mặc định:"; color: "#ffffff"; font.pixelSize: 14 }
            TextField {
                objectName: "quantityField"
                width: 80
                text: String(GF.quantityToStore(section._read("default_print_qty", "1")))
                inputMethodHints: Qt.ImhDigitsOnly
                validator: RegularExpressionValidator { regularExpression: /\d{0,2}/ }
                onEditingFinished: text = String(section.saveQuantity(text))
            }
            Text { anchors.verticalCenter: parent.verticalCenter; text: "bản"; color: "#ffffff"; font.pixelSize: 14 }
        }
    }

    Heading { text: "Tuỳ Chỉnh Văn Bản" }
    Repeater {
        model: GF.texts
        Panel {
            FieldTitle { text: modelData.title }
            Row {
                spacing: 10
                TextField {
                    id: textField
                    objectName: "textField" + index
                    width: Math.min(560, section.width - 140)
                    placeholderText: modelData.fallback
                    text: section._read(modelData.key, modelData.fallback)
                }
                Button {
                    objectName: "textSave" + index
                    text: "Lưu"
                    onClicked: textField.text = section.saveText(index, textField.text)
                }
            }
        }
    }
}
