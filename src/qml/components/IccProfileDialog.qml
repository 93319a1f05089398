import QtQuick
import Qt.labs.platform as Platform

// Asks the operator for the printer's ICC file. The printer settings (`config`, the
// printerConfig object) check the file and take it; this only asks for it.
Platform.FileDialog {
    id: dialog

    property var config: null

    // The path the settings took, or the reason they refused the file.
    signal profileChosen(string path)
    signal profileRejected(string reason)

    title: "Chọn tệp màu (ICC) của máy in"
    fileMode: Platform.FileDialog.OpenFile
    nameFilters: ["Tệp màu ICC (*.icc *.icm)", "Tất cả tệp (*.*)"]
    folder: {
        const dir = config ? String(config.systemColorProfileDirectory()) : "";
        return dir.length === 0 ? "" : (dir.charAt(0) === "/" ? "file://" : "file:///") + dir;
    }

    onAccepted: take(file)

    function take(fileUrl) {
        if (!config)
            return;
        const path = config.browseForIccProfile(String(fileUrl));
        if (path.length > 0)
            profileChosen(path);
        else
            profileRejected(config.iccLastError());
    }
}
