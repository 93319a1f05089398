.pragma library
// Decisions of the sharing tab's upload card.

// Statistics from getEventUploadStats, with the defaults for missing members.
function stats(map) {
    map = map || {};
    return { total: map.totalPhotos !== undefined ? map.totalPhotos : 0,
             pending: map.pendingFiles !== undefined ? map.pendingFiles : 0,
             online: map.isOnline !== undefined ? !!map.isOnline : true };
}
function uploaded(s) { return Math.max(0, s.total - s.pending); }
function frameColor(s) { return s.pending > 0 ? (s.online ? "#f59e0b" : "#ef4444") : "#22543d"; }
function barColor(s) { return s.pending > 0 ? frameColor(s) : "#22c55e"; }
function barFraction(s) { return s.total > 0 ? uploaded(s) / s.total : 0; }
function counterText(s) { return uploaded(s) + "/" + s.total + " ảnh đã upload"; }
function pendingText(s) { return s.pending > 0 ? s.pending + " chờ" : (s.total > 0 ? "✓" : ""); }
function pendingColor(s) { return s.pending > 0 ? (s.online ? "#fbbf24" : "#f87171") : "#4ade80"; }
function statusLine(s) {
    if (s.pending <= 0)
        return "";
    return s.online ? "Đang upload..." : "Mất mạng — sẽ tự upload khi có kết nối trở lại.";
}
function pulses(s) { return !s.online && s.pending > 0; }

// The line under the bar, with what is known about the network and the cloud settings.
function statusLineFor(s, state, configured) {
    if (s.pending <= 0)
        return "";
    if (!configured)
        return "Chưa cấu hình cloud — ảnh được giữ trên máy, sẽ tải lên khi có cấu hình.";
    if (state === "offline")
        return "Mất mạng — sẽ tự upload khi có kết nối trở lại.";
    return state === "online" ? "Đang upload..." : "Đang chờ upload (chưa rõ kết nối mạng)...";
}
// The connection pill: what is known, never more. state is the uploader's networkState()
// ("online", "offline", "unknown"); configured tells whether cloud credentials exist at all.
function connectionText(state, configured) {
    if (!configured)
        return "Chưa cấu hình cloud";
    if (state === "online")
        return "Online";
    if (state === "offline")
        return "Offline";
    return "Chưa rõ kết nối mạng";
}
function connectionColor(state, configured) {
    if (!configured)
        return "#9ca3af";
    return state === "online" ? "#4ade80" : (state === "offline" ? "#f87171" : "#fbbf24");
}
function connectionIcon(state, configured) {
    return configured && state === "online" ? "☁" : "✈";
}
function qrSource(url) { return url ? "image://qrgen/" + encodeURIComponent(url) : ""; }
// Placeholder of a secret field, which never holds the stored secret: its hint ("••••" and
// the last four characters) when one is stored, otherwise what to enter.
function secretPlaceholder(hint, emptyText) { return hint ? "Đang dùng " + hint + " — nhập để thay" : emptyText; }
