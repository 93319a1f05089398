#!/usr/bin/env python3
"""Writes the booth databases of older program versions that the migration tests open,
and the layout a new booth's database must have.

Each file is the layout a booth had at a given schema version, with a few rows in it.
The tables are written out here column by column (when each column arrived), not made by
the program's own chain, so that a fault in the chain cannot also shape its own fixtures.
Run once from this folder and commit the .db files; they are not rebuilt by the build.

    python3 make_old_layouts.py
"""
import os
import sqlite3

# (column definition, version that added it); 0 = the table's first form.
EVENTS = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 0),
    ("name TEXT NOT NULL", 0),
    ("location TEXT", 0),
    ("event_date TEXT", 0),
    ("created_at TEXT NOT NULL", 0),
    ("updated_at TEXT NOT NULL", 0),
    ("capture_mode TEXT DEFAULT 'photo'", 0),
    ("digital_props INTEGER DEFAULT 0", 0),
    ("beauty_filter INTEGER DEFAULT 0", 0),
    ("watermark INTEGER DEFAULT 1", 0),
    ("post_processing INTEGER DEFAULT 0", 0),
    ("thumbnail_path TEXT", 0),
    ("raw_path TEXT", 0),
    ("final_path TEXT", 0),
    ("start_message TEXT", 0),
    ("selected_layout TEXT", 0),
    # Added at start-up by later programs; the oldest layout lacks them ("start").
    ("countdown_duration INTEGER DEFAULT 3", "start"),
    ("shot_interval INTEGER DEFAULT 2000", "start"),
    ("auto_cut INTEGER DEFAULT 0", "start"),
    ("mirror_mode INTEGER DEFAULT 0", "start"),
    ("landing_background TEXT", 3),
    ("mode_selection_background TEXT", 3),
    ("live_view_overlay INTEGER DEFAULT 0", 5),
    ("first_shot_countdown INTEGER DEFAULT 3", 6),
    ("next_shot_countdown INTEGER DEFAULT 3", 6),
    ("shooting_mode INTEGER DEFAULT 0", 7),
    ("manual_photo_count INTEGER DEFAULT 0", 7),
    ("live_view_background INTEGER DEFAULT 0", 8),
    ("pose_guide INTEGER DEFAULT 0", 10),
    ("print_count INTEGER DEFAULT 0", 11),
    ("print_count_cut INTEGER DEFAULT 0", 12),
    ("print_count_nocut INTEGER DEFAULT 0", 12),
    ("default_display_mode INTEGER DEFAULT 1", 21),
    ("beauty_intensity REAL DEFAULT 0.7", 22),
    ("default_filter_id TEXT DEFAULT ''", 23),
    ("default_skin_tone TEXT DEFAULT ''", 23),
    ("beauty_sharpness REAL DEFAULT 0.5", 23),
]
PHOTOS = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 0),
    ("event_id INTEGER NOT NULL REFERENCES events (id) ON DELETE CASCADE", 0),
    ("file_path TEXT NOT NULL", 0),
    ("type TEXT DEFAULT 'original'", 0),
    ("created_at TEXT NOT NULL", 0),
    ("session_id TEXT", 2),
    ("upload_status TEXT DEFAULT 'pending'", 2),
]
# cut_shift came with step 27; files older than that were made without it.
PRINTER_SETTINGS = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 0),
    ("event_id INTEGER DEFAULT -1 UNIQUE", 0),
    ("printer_name TEXT DEFAULT 'DS-RX1'", 0),
    ("print_copies INTEGER DEFAULT 1", 0),
    ("print_mode TEXT DEFAULT 'Color'", 0),
    ("resolution TEXT DEFAULT '300dpi'", 0),
    ("cut_mode INTEGER DEFAULT 1", 0),
    ("cut_shift INTEGER DEFAULT 0", 27),
    ("print_gamma REAL DEFAULT 1.0", 29),
    ("icc_enabled INTEGER DEFAULT 0", 32),
    ("icc_profile_path TEXT DEFAULT ''", 32),
    ("icc_intent INTEGER DEFAULT 0", 32),
    ("icc_black_point INTEGER DEFAULT 1", 32),
    ("hiti_margin_x REAL DEFAULT 1.5", 33),
    ("hiti_margin_y REAL DEFAULT 1.5", 33),
    ("hiti_margin_l REAL DEFAULT 1.7", 34),
    ("hiti_margin_r REAL DEFAULT 1.5", 34),
    ("hiti_margin_t REAL DEFAULT 1.8", 34),
    ("hiti_margin_b REAL DEFAULT 1.6", 34),
]
SESSIONS = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 1),
    ("session_id TEXT NOT NULL UNIQUE", 1),
    ("event_id INTEGER NOT NULL REFERENCES events (id) ON DELETE CASCADE", 1),
    ("hwid TEXT NOT NULL", 1),
    ("started_at TEXT NOT NULL", 1),
    ("ended_at TEXT", 1),
    ("photo_count INTEGER DEFAULT 0", 1),
    ("status TEXT DEFAULT 'active'", 1),
]
UPLOAD_QUEUE = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 2),
    ("photo_id INTEGER NOT NULL REFERENCES photos (id) ON DELETE CASCADE", 2),
    ("session_id TEXT NOT NULL", 2),
    ("s3_path TEXT NOT NULL", 2),
    ("local_path TEXT NOT NULL", 2),
    ("upload_status TEXT DEFAULT 'pending'", 2),
    ("retry_count INTEGER DEFAULT 0", 2),
    ("last_attempt TEXT", 2),
    ("error_message TEXT", 2),
    ("uploaded_at TEXT", 2),
]
APP_SETTINGS = [
    ("key TEXT PRIMARY KEY", 4),
    ("value TEXT", 4),
    ("updated_at TEXT NOT NULL", 4),
]
USERS = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 13),
    ("full_name TEXT NOT NULL", 13),
    ("phone TEXT NOT NULL UNIQUE", 13),
    ("password_hash TEXT NOT NULL", 13),
    ("created_at TEXT NOT NULL", 13),
    ("last_login TEXT", 13),
]
VOUCHERS = [
    ("code TEXT PRIMARY KEY", 14),
    ("type TEXT NOT NULL", 14),
    ("value INTEGER NOT NULL", 14),
    ("used INTEGER DEFAULT 0", 14),
    ("used_at TEXT", 14),
    ("session_id TEXT", 14),
    ("created_at TEXT NOT NULL", 14),
    ("employee_id INTEGER DEFAULT 0", 17),
    ("valid_from TEXT DEFAULT ''", 17),
    ("valid_until TEXT DEFAULT ''", 17),
    ("used_by_emp_id INTEGER DEFAULT 0", 17),
    ("paid_amount INTEGER DEFAULT 0", 17),
    ("shift TEXT DEFAULT ''", 17),
    ("is_reusable INTEGER DEFAULT 0", 24),
    ("max_uses INTEGER DEFAULT 0", 24),
    ("uses_count INTEGER DEFAULT 0", 24),
    ("origin TEXT DEFAULT 'local'", 30),
    ("remote_id TEXT DEFAULT ''", 30),
]
REVENUE = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 15),
    ("event_id INTEGER NOT NULL", 15),
    ("event_name TEXT NOT NULL", 15),
    ("session_id TEXT", 15),
    ("recorded_at TEXT NOT NULL", 15),
    ("print_count INTEGER DEFAULT 0", 15),
    ("amount_required INTEGER DEFAULT 0", 15),
    ("cash_received INTEGER DEFAULT 0", 15),
    ("transfer_amount INTEGER DEFAULT 0", 15),
    ("change_amount INTEGER DEFAULT 0", 15),
    ("payment_method TEXT NOT NULL", 15),
    ("employee_id INTEGER DEFAULT 0", 17),
    ("shift TEXT DEFAULT ''", 19),
    ("source TEXT DEFAULT 'session'", 19),
    ("received_amount INTEGER DEFAULT 0", 19),
    ("note TEXT DEFAULT ''", 20),
    ("cut_mode INTEGER DEFAULT -1", 31),
]
EMPLOYEES = [
    ("id INTEGER PRIMARY KEY AUTOINCREMENT", 16),
    ("full_name TEXT NOT NULL", 16),
    ("prefix TEXT NOT NULL UNIQUE", 16),
    ("pass_hash TEXT NOT NULL", 16),
    ("created_at TEXT NOT NULL", 16),
    ("active INTEGER DEFAULT 1", 16),
]

TABLES = [
    ("events", EVENTS, ""),
    ("photos", PHOTOS, ""),
    ("printer_settings", PRINTER_SETTINGS, ", UNIQUE(event_id)"),
    ("sessions", SESSIONS, ""),
    ("upload_queue", UPLOAD_QUEUE, ""),
    ("app_settings", APP_SETTINGS, ""),
    ("users", USERS, ""),
    ("vouchers", VOUCHERS, ""),
    ("revenue_records", REVENUE, ""),
    ("employees", EMPLOYEES, ""),
]

T = "2024-03-01T10:00:00"


def present(since, version, start_columns):
    if since == "start":
        return start_columns
    return since <= version


def write(path, version, start_columns, rows, fresh=False):
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute("PRAGMA page_size = 1024")
    db.execute("CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at TEXT NOT NULL)")
    for name, columns, tail in TABLES:
        first = min(0 if c[1] == "start" else c[1] for c in columns)
        if first > version:
            continue
        cols = [c[0] for c in columns if present(c[1], version, start_columns)]
        if fresh:  # a new file declares cut_shift with its own default
            cols = [c.replace("cut_shift INTEGER DEFAULT 0", "cut_shift INTEGER DEFAULT 12") for c in cols]
        db.execute("CREATE TABLE %s (%s%s)" % (name, ", ".join(cols), tail))
    for v in range(1, version + 1):
        db.execute("INSERT INTO schema_version VALUES (?, ?)", (v, T))
    for sql in rows:
        db.execute(sql)
    db.commit()
    db.execute("VACUUM")
    db.close()


EVENT_ROW = ("INSERT INTO events (name, location, created_at, updated_at, raw_path) "
             "VALUES ('Tiệc cưới Lan & Minh', 'Đà Nẵng', '%s', '%s', '/data/raw/1')" % (T, T))
PHOTO_ROW = "INSERT INTO photos (event_id, file_path, created_at) VALUES (1, '/data/raw/1/a.jpg', '%s')" % T
GLOBAL_PRINTER = "INSERT INTO printer_settings (event_id, printer_name, cut_mode) VALUES (-1, 'HiTi P525L', 0)"

LAYOUTS = {
    # Before any numbered step, from a program that did not yet add the start-up columns.
    "booth_v0.db": (0, False, [EVENT_ROW, PHOTO_ROW, GLOBAL_PRINTER]),
    "booth_v12.db": (12, True, [
        EVENT_ROW.replace("raw_path)", "raw_path, countdown_duration, print_count, print_count_cut)")
                 .replace("'/data/raw/1')", "'/data/raw/1', 5, 42, 30)"),
        "INSERT INTO photos (event_id, file_path, created_at, session_id) VALUES (1, '/data/raw/1/a.jpg', '%s', 'S-1')" % T,
        "INSERT INTO sessions (session_id, event_id, hwid, started_at) VALUES ('S-1', 1, 'HW-OLD', '%s')" % T,
        "INSERT INTO app_settings VALUES ('payment_enabled', 'true', '%s')" % T,
        GLOBAL_PRINTER,
    ]),
    "booth_v26.db": (26, True, [
        EVENT_ROW,
        "INSERT INTO vouchers (code, type, value, created_at, shift) VALUES ('VIP-0001', 'cash', 50000, '%s', 'Sáng')" % T,
        "INSERT INTO revenue_records (event_id, event_name, recorded_at, cash_received, payment_method, source) "
        "VALUES (1, 'Tiệc cưới Lan & Minh', '%s', 70000, 'cash', 'session')" % T,
        "INSERT INTO employees (full_name, prefix, pass_hash, created_at) VALUES ('Ngọc', 'NG', 'x', '%s')" % T,
        GLOBAL_PRINTER,
        "INSERT INTO printer_settings (event_id, printer_name) VALUES (1, 'DS-RX1')",
    ]),
    "booth_v33.db": (33, True, [
        EVENT_ROW,
        "INSERT INTO printer_settings (event_id, cut_shift, hiti_margin_x, hiti_margin_y) VALUES (-1, 12, 2.5, 2.5)",
        "INSERT INTO printer_settings (event_id, cut_shift, hiti_margin_x, hiti_margin_y) VALUES (1, 20, 1.5, 1.5)",
        "INSERT INTO vouchers (code, type, value, created_at, origin) VALUES ('WEB-1', 'cash', 10000, '%s', 'cloud')" % T,
    ]),
}

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for name, (version, start_columns, rows) in LAYOUTS.items():
        write(os.path.join(here, name), version, start_columns, rows)
        print(name, os.path.getsize(os.path.join(here, name)), "bytes")
    # What a new booth's file must look like, column for column, with no rows.
    write(os.path.join(here, "booth_new.db"), 35, True, [], fresh=True)
    print("booth_new.db", os.path.getsize(os.path.join(here, "booth_new.db")), "bytes")
