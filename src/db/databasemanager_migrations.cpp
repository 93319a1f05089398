// Schema set-up and the numbered migration chain of DatabaseManager.
#include "db/databasemanager.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// ---- table definitions ----------------------------------------------------------------------

const char kCreateSchemaVersion[] =
    "CREATE TABLE IF NOT EXISTS schema_version ("
    "version INTEGER PRIMARY KEY, "
    "applied_at TEXT NOT NULL)";

// Only the oldest columns of events are created here. Every later column arrives through
// kStartupEventColumns or a numbered step. On a new file, the startup ALTERs for columns already
// listed here fail and are ignored.
const char kCreateEvents[] =
    "CREATE TABLE IF NOT EXISTS events ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "name TEXT NOT NULL, "
    "location TEXT, "
    "event_date TEXT, "
    "created_at TEXT NOT NULL, "
    "updated_at TEXT NOT NULL, "
    "capture_mode TEXT DEFAULT 'photo', "
    "digital_props INTEGER DEFAULT 0, "
    "beauty_filter INTEGER DEFAULT 0, "
    "watermark INTEGER DEFAULT 1, "
    "post_processing INTEGER DEFAULT 0, "
    "thumbnail_path TEXT, "
    "raw_path TEXT, "
    "final_path TEXT, "
    "start_message TEXT, "
    "selected_layout TEXT)";

// Run on every start; each fails harmlessly once the column exists.
const char *const kStartupEventColumns[] = {
    "capture_mode TEXT DEFAULT 'photo'",
    "digital_props INTEGER DEFAULT 0",
    "beauty_filter INTEGER DEFAULT 0",
    "watermark INTEGER DEFAULT 1",
    "post_processing INTEGER DEFAULT 0",
    "thumbnail_path TEXT",
    "raw_path TEXT",
    "final_path TEXT",
    "start_message TEXT",
    "selected_layout TEXT",
    "countdown_duration INTEGER DEFAULT 3",
    "shot_interval INTEGER DEFAULT 2000",
    "auto_cut INTEGER DEFAULT 0",
    "mirror_mode INTEGER DEFAULT 0",
};

// Steps 2 and 9 add session_id to photos, and step 2 also adds upload_status. Those columns are
// not part of this definition.
const char kCreatePhotos[] =
    "CREATE TABLE IF NOT EXISTS photos ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "event_id INTEGER NOT NULL REFERENCES events (id) ON DELETE CASCADE, "
    "file_path TEXT NOT NULL, "
    "type TEXT DEFAULT 'original', "
    "created_at TEXT NOT NULL)";

// This definition already includes cut_shift, so on a file created with it, step 27's ALTER meets
// an existing column and counts as already there. The default of -1 on event_id is a value no real
// event id can take.
const char kCreatePrinterSettings[] =
    "CREATE TABLE IF NOT EXISTS printer_settings ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "event_id INTEGER DEFAULT -1 UNIQUE, "
    "printer_name TEXT DEFAULT 'DS-RX1', "
    "print_copies INTEGER DEFAULT 1, "
    "print_mode TEXT DEFAULT 'Color', "
    "resolution TEXT DEFAULT '300dpi', "
    "cut_mode INTEGER DEFAULT 1, "
    "cut_shift INTEGER DEFAULT 12, "
    "UNIQUE(event_id))";

// session_id holds a text key that must be unique, separate from the integer row id. The table is
// created by step 1, not by createBaseTables.
const char kCreateSessions[] =
    "CREATE TABLE IF NOT EXISTS sessions ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "session_id TEXT NOT NULL UNIQUE, "
    "event_id INTEGER NOT NULL REFERENCES events (id) ON DELETE CASCADE, "
    "hwid TEXT NOT NULL, "
    "started_at TEXT NOT NULL, "
    "ended_at TEXT, "
    "photo_count INTEGER DEFAULT 0, "
    "status TEXT DEFAULT 'active')";

// Created by step 2. Each row points at a photo and carries its own copy of the session key as
// text.
const char kCreateUploadQueue[] =
    "CREATE TABLE IF NOT EXISTS upload_queue ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "photo_id INTEGER NOT NULL REFERENCES photos (id) ON DELETE CASCADE, "
    "session_id TEXT NOT NULL, "
    "s3_path TEXT NOT NULL, "
    "local_path TEXT NOT NULL, "
    "upload_status TEXT DEFAULT 'pending', "
    "retry_count INTEGER DEFAULT 0, "
    "last_attempt TEXT, "
    "error_message TEXT, "
    "uploaded_at TEXT)";

// Created by step 4. It is a key/value store in which each key appears at most once, since the key
// is the primary key.
const char kCreateAppSettings[] =
    "CREATE TABLE IF NOT EXISTS app_settings ("
    "key TEXT PRIMARY KEY, "
    "value TEXT, "
    "updated_at TEXT NOT NULL)";

// Created by step 13, and created again by ensureLateTables if it is missing. The phone number
// must be unique across users.
const char kCreateUsers[] =
    "CREATE TABLE IF NOT EXISTS users ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "full_name TEXT NOT NULL, "
    "phone TEXT NOT NULL UNIQUE, "
    "password_hash TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "last_login TEXT)";

// The form in which step 14 creates vouchers. Steps 17, 18, 24 and 30 then add the remaining
// columns, which brings it up to kCreateVouchersFinal.
const char kCreateVouchersV14[] =
    "CREATE TABLE IF NOT EXISTS vouchers ("
    "code TEXT PRIMARY KEY, "
    "type TEXT NOT NULL, "
    "value INTEGER NOT NULL, "
    "used INTEGER DEFAULT 0, "
    "used_at TEXT, "
    "session_id TEXT, "
    "created_at TEXT NOT NULL)";

// The v14 form plus the columns added by steps 17, 18, 24 and 30. It is used only by
// ensureLateTables, which runs after the steps, when the table is still missing at that point.
const char kCreateVouchersFinal[] =
    "CREATE TABLE IF NOT EXISTS vouchers ("
    "code TEXT PRIMARY KEY, "
    "type TEXT NOT NULL, "
    "value INTEGER NOT NULL, "
    "used INTEGER DEFAULT 0, "
    "used_at TEXT, "
    "session_id TEXT, "
    "created_at TEXT NOT NULL, "
    "employee_id INTEGER DEFAULT 0, "
    "valid_from TEXT DEFAULT '', "
    "valid_until TEXT DEFAULT '', "
    "used_by_emp_id INTEGER DEFAULT 0, "
    "paid_amount INTEGER DEFAULT 0, "
    "shift TEXT DEFAULT '', "
    "is_reusable INTEGER DEFAULT 0, "
    "max_uses INTEGER DEFAULT 0, "
    "uses_count INTEGER DEFAULT 0, "
    "origin TEXT DEFAULT 'local', "
    "remote_id TEXT DEFAULT '')";

// The form in which step 15 creates revenue_records. Steps 17, 19, 20 and 31 then add employee_id,
// shift, source, received_amount, note and cut_mode.
const char kCreateRevenueV15[] =
    "CREATE TABLE IF NOT EXISTS revenue_records ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "event_id INTEGER NOT NULL, "
    "event_name TEXT NOT NULL, "
    "session_id TEXT, "
    "recorded_at TEXT NOT NULL, "
    "print_count INTEGER DEFAULT 0, "
    "amount_required INTEGER DEFAULT 0, "
    "cash_received INTEGER DEFAULT 0, "
    "transfer_amount INTEGER DEFAULT 0, "
    "change_amount INTEGER DEFAULT 0, "
    "payment_method TEXT NOT NULL)";

// The v15 form plus the columns added by steps 17, 19, 20 and 31. ensureLateTables uses it only
// when the table does not exist.
const char kCreateRevenueFinal[] =
    "CREATE TABLE IF NOT EXISTS revenue_records ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "event_id INTEGER NOT NULL, "
    "event_name TEXT NOT NULL, "
    "session_id TEXT, "
    "recorded_at TEXT NOT NULL, "
    "print_count INTEGER DEFAULT 0, "
    "amount_required INTEGER DEFAULT 0, "
    "cash_received INTEGER DEFAULT 0, "
    "transfer_amount INTEGER DEFAULT 0, "
    "change_amount INTEGER DEFAULT 0, "
    "payment_method TEXT NOT NULL, "
    "employee_id INTEGER DEFAULT 0, "
    "shift TEXT DEFAULT '', "
    "source TEXT DEFAULT 'session', "
    "received_amount INTEGER DEFAULT 0, "
    "note TEXT DEFAULT '', "
    "cut_mode INTEGER DEFAULT -1)";

// Created by step 16, and ensured later by ensureLateTables. Each employee's prefix must be
// unique.
const char kCreateEmployees[] =
    "CREATE TABLE IF NOT EXISTS employees ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "full_name TEXT NOT NULL, "
    "prefix TEXT NOT NULL UNIQUE, "
    "pass_hash TEXT NOT NULL, "
    "created_at TEXT NOT NULL, "
    "active INTEGER DEFAULT 1)";

// ---- step helpers ---------------------------------------------------------------------------

QString alter(const char *table, const char *definition)
{
    // For example, alter("events", "pose_guide INTEGER DEFAULT 0") gives "ALTER TABLE events ADD
    // COLUMN pose_guide INTEGER DEFAULT 0".
    return QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
        .arg(QLatin1String(table), QLatin1String(definition));
}

QString columnName(const char *definition)
{
    // Takes the first space-separated word of a definition. For example, "beauty_intensity REAL
    // DEFAULT 0.7" gives "beauty_intensity".
    return QString::fromLatin1(definition).section(QLatin1Char(' '), 0, 0);
}

// Strict CREATE TABLE: a failure ends the step.
bool createStrict(DatabaseManager &db, const char *sql, const char *failText,
                  const char *successText = nullptr)
{
    // Logs the success text only when one is given. The failure text is always followed by the
    // driver's error.
    QSqlQuery q(db.database());
    if (!q.exec(QLatin1String(sql))) {
        qCritical() << failText << q.lastError().text();
        return false;
    }
    if (successText)
        qDebug() << successText;
    return true;
}

// Strict ALTERs through addColumnIfMissing, then a success note.
bool addStrict(DatabaseManager &db, const char *table, std::initializer_list<const char *> defs,
               const char *successText)
{
    // Reuses one query for every column and stops at the first column that fails, so later columns
    // in the list are not tried. The success text is logged only when all columns passed.
    // addColumnIfMissing accepts only "duplicate column" as already there, not "already exists".
    QSqlQuery q(db.database());
    for (const char *def : defs) {
        if (!db.addColumnIfMissing(q, alter(table, def), columnName(def)))
            return false;
    }
    qDebug() << successText;
    return true;
}

// Strict ALTER with its own added / already-there / failed texts (steps 9 to 12).
bool addStrictNoted(DatabaseManager &db, const char *table, const char *def, const char *added,
                    const char *skipped, const char *failed)
{
    // Unlike addStrict, this accepts both error phrases recognised by isAlreadyThere, and logs
    // which of the three outcomes happened.
    QSqlQuery q(db.database());
    if (q.exec(alter(table, def))) {
        qDebug() << added;
        return true;
    }
    const QString error = q.lastError().text();
    if (DatabaseManager::isAlreadyThere(error)) {
        qDebug() << skipped;
        return true;
    }
    qWarning() << failed << error;
    return false;
}

// Lenient ALTERs: every statement is tried; a failure other than "already there" is logged
// and makes the step unrecordable. `noteWithStatement` logs "<note> <statement> -> <error>",
// otherwise "<note> <column> : <error>" when `perColumn`, else "<note> <error>".
enum class NoteStyle { Statement, Column, Plain };

// Tries every definition with a fresh query and keeps going after a failure, so one bad column
// does not stop the others from being added. Success and already-there both leave ok untouched, so
// a step run on a file that already has all its columns still reports true.
bool addLenient(DatabaseManager &db, const char *table, std::initializer_list<const char *> defs,
                const char *note, NoteStyle style)
{
    bool ok = true;
    for (const char *def : defs) {
        QSqlQuery q(db.database());
        const QString statement = alter(table, def);
        if (q.exec(statement))
            continue;
        const QString error = q.lastError().text();
        if (DatabaseManager::isAlreadyThere(error))
            continue;
        ok = false;
        // Only the layout of the warning differs between styles. The outcome is the same for all
        // three.
        switch (style) {
        case NoteStyle::Statement:
            qWarning() << note << statement << "->" << error;
            break;
        case NoteStyle::Column:
            qWarning() << note << columnName(def) << ":" << error;
            break;
        case NoteStyle::Plain:
            qWarning() << note << error;
            break;
        }
    }
    return ok;
}

// Lenient data update; returns the rows changed, or -1 after logging the failure.
int updateLenient(DatabaseManager &db, const char *sql, const char *failText)
{
    // A statement that matches no rows returns 0, which callers count as success because they test
    // for >= 0.
    QSqlQuery q(db.database());
    if (!q.exec(QLatin1String(sql))) {
        qWarning() << failText << q.lastError().text();
        return -1;
    }
    return q.numRowsAffected();
}

// The closing note says "applied": only true when it was.
bool closing(bool ok, const char *appliedText)
{
    // Returns ok unchanged, so a step's lambda can end with this call and pass its result straight
    // back to runMigrationStep.
    if (ok)
        qDebug() << appliedText;
    return ok;
}

using Step = DatabaseManager::MigrationStep;

// Steps run in the order they are pushed here, and latestSchemaVersion reads the version of the
// last one. New steps must therefore be appended with ascending numbers.
std::vector<Step> buildSteps()
{
    std::vector<Step> steps;
    // The only difference between the two helpers is the third member: true for strict steps,
    // false for lenient ones. Both kinds run through runMigrationStep.
    auto strict = [&steps](int v, const char *progress, std::function<bool(DatabaseManager &)> f) {
        steps.push_back(Step{v, QString::fromUtf8(progress), true, std::move(f)});
    };
    auto lenient = [&steps](int v, const char *progress, std::function<bool(DatabaseManager &)> f) {
        steps.push_back(Step{v, QString::fromUtf8(progress), false, std::move(f)});
    };

    strict(1, "Applying migration v1...", [](DatabaseManager &db) {
        return createStrict(db, kCreateSessions, "Failed to create sessions table:");
    });
    strict(2, "Applying migration v2...", [](DatabaseManager &db) {
        // The two ALTERs on photos ignore their results, so step 2 is recorded even if they fail
        // or the columns already exist. Step 9 adds session_id again and accepts "already there".
        if (!createStrict(db, kCreateUploadQueue, "Failed to create upload_queue table:"))
            return false;
        QSqlQuery q(db.database());
        q.exec(alter("photos", "session_id TEXT"));
        q.exec(alter("photos", "upload_status TEXT DEFAULT 'pending'"));
        return true;
    });
    strict(3, "Applying migration v3: background settings", [](DatabaseManager &db) {
        return addStrict(db, "events", {"landing_background TEXT", "mode_selection_background TEXT"},
                         "Background columns added successfully");
    });
    strict(4, "Applying migration v4: app settings table", [](DatabaseManager &db) {
        return createStrict(db, kCreateAppSettings, "Failed to create app_settings table:",
                            "App settings table created successfully");
    });
    strict(5, "Applying migration v5: live view overlay setting", [](DatabaseManager &db) {
        return addStrict(db, "events", {"live_view_overlay INTEGER DEFAULT 0"},
                         "Live view overlay column added successfully");
    });
    strict(6, "Applying migration v6: separate countdown timings for first/next shots",
           [](DatabaseManager &db) {
               // If the two columns cannot be added, the backfill is skipped and the step fails.
               // The UPDATE then copies countdown_duration into rows where either new column is
               // NULL, falling back to 3 when countdown_duration is NULL as well. Its result is
               // not checked.
               if (!addStrict(db, "events",
                              {"first_shot_countdown INTEGER DEFAULT 3",
                               "next_shot_countdown INTEGER DEFAULT 3"},
                              "Separate countdown timing columns added successfully"))
                   return false;
               QSqlQuery q(db.database());
               q.exec(QStringLiteral(
                   "UPDATE events SET first_shot_countdown = COALESCE(countdown_duration, 3), "
                   "next_shot_countdown = COALESCE(countdown_duration, 3) "
                   "WHERE first_shot_countdown IS NULL OR next_shot_countdown IS NULL"));
               return true;
           });
    strict(7, "Applying migration v7: manual shooting mode", [](DatabaseManager &db) {
        return addStrict(db, "events",
                         {"shooting_mode INTEGER DEFAULT 0", "manual_photo_count INTEGER DEFAULT 0"},
                         "Manual shooting mode columns added successfully");
    });
    strict(8, "Applying migration v8: live view background setting", [](DatabaseManager &db) {
        return addStrict(db, "events", {"live_view_background INTEGER DEFAULT 0"},
                         "Live view background column added successfully");
    });
    // Steps 9 to 12 are strict, but treat an existing column as success and log each of the three
    // outcomes with its own text.
    strict(9, "Applying migration v9: add session_id to photos table", [](DatabaseManager &db) {
        return addStrictNoted(db, "photos", "session_id TEXT",
                              "session_id column added to photos table",
                              "session_id column already exists in photos, skipping",
                              "Failed to add session_id column to photos:");
    });
    strict(10, "Applying migration v10: pose_guide setting", [](DatabaseManager &db) {
        return addStrictNoted(db, "events", "pose_guide INTEGER DEFAULT 0",
                              "pose_guide column added to events table",
                              "pose_guide column already exists, skipping",
                              "Failed to add pose_guide column:");
    });
    strict(11, "Applying migration v11: print_count tracking", [](DatabaseManager &db) {
        return addStrictNoted(db, "events", "print_count INTEGER DEFAULT 0",
                              "print_count column added to events table",
                              "print_count column already exists, skipping",
                              "Failed to add print_count column:");
    });
    strict(12, "Applying migration v12: print_count_cut / print_count_nocut tracking",
           [](DatabaseManager &db) {
               // Because && short-circuits, print_count_nocut is not tried when print_count_cut
               // fails. The whole step then fails and is retried at the next start.
               return addStrictNoted(db, "events", "print_count_cut INTEGER DEFAULT 0",
                                     "print_count_cut column added to events table",
                                     "print_count_cut column already exists, skipping",
                                     "Failed to add print_count_cut column:")
                      && addStrictNoted(db, "events", "print_count_nocut INTEGER DEFAULT 0",
                                        "print_count_nocut column added to events table",
                                        "print_count_nocut column already exists, skipping",
                                        "Failed to add print_count_nocut column:");
           });
    strict(13, "Applying migration v13: users table", [](DatabaseManager &db) {
        return createStrict(db, kCreateUsers, "Failed to create users table:",
                            "Users table created successfully");
    });
    strict(14, "Applying migration v14: vouchers table", [](DatabaseManager &db) {
        return createStrict(db, kCreateVouchersV14, "Failed to create vouchers table:",
                            "Vouchers table created successfully");
    });
    strict(15, "Applying migration v15: revenue_records table", [](DatabaseManager &db) {
        return createStrict(db, kCreateRevenueV15, "Failed to create revenue_records table:",
                            "Revenue records table created successfully");
    });
    strict(16, "Applying migration v16: employees table", [](DatabaseManager &db) {
        return createStrict(db, kCreateEmployees, "Failed to create employees table:",
                            "Employees table created successfully");
    });
    lenient(17, "Applying migration v17: employee/validity columns", [](DatabaseManager &db) {
        // Both tables are always tried. In each later line the addLenient call comes before "&&
        // ok", so a failure on vouchers does not skip revenue_records.
        bool ok = addLenient(db, "vouchers",
                             {"employee_id INTEGER DEFAULT 0", "valid_from TEXT DEFAULT ''",
                              "valid_until TEXT DEFAULT ''", "used_by_emp_id INTEGER DEFAULT 0",
                              "paid_amount INTEGER DEFAULT 0", "shift TEXT DEFAULT ''"},
                             "[DB] v17 column add note:", NoteStyle::Statement);
        ok = addLenient(db, "revenue_records", {"employee_id INTEGER DEFAULT 0"},
                        "[DB] v17 column add note:", NoteStyle::Statement) && ok;
        return closing(ok, "Migration v17 (employee/validity columns) applied");
    });
    lenient(18, "Applying migration v18: voucher shift column", [](DatabaseManager &db) {
        // On a file that already ran step 17, shift already exists on vouchers, so this step
        // normally only meets "already there" and records version 18.
        const bool ok = addLenient(db, "vouchers", {"shift TEXT DEFAULT ''"},
                                   "[DB] v18 add shift column note:", NoteStyle::Plain);
        return closing(ok, "Migration v18 (voucher shift column) applied");
    });
    lenient(19, "Applying migration v19: revenue shift/source/received columns",
            [](DatabaseManager &db) {
                const bool ok = addLenient(db, "revenue_records",
                                           {"shift TEXT DEFAULT ''", "source TEXT DEFAULT 'session'",
                                            "received_amount INTEGER DEFAULT 0"},
                                           "[DB] v19 column add note:", NoteStyle::Statement);
                return closing(ok, "Migration v19 (revenue shift/source/received columns) applied");
            });
    lenient(20, "Applying migration v20: revenue note column", [](DatabaseManager &db) {
        const bool ok = addLenient(db, "revenue_records", {"note TEXT DEFAULT ''"},
                                   "[DB] v20 add note column note:", NoteStyle::Plain);
        return closing(ok, "Migration v20 (revenue note column) applied");
    });
    lenient(21, "Applying migration v21: default_display_mode column", [](DatabaseManager &db) {
        const bool ok = addLenient(db, "events", {"default_display_mode INTEGER DEFAULT 1"},
                                   "Failed to add default_display_mode column:", NoteStyle::Plain);
        return closing(ok, "Migration v21 (default_display_mode column) applied");
    });
    lenient(22, "Applying migration v22: beauty_intensity column", [](DatabaseManager &db) {
        const bool ok = addLenient(db, "events", {"beauty_intensity REAL DEFAULT 0.7"},
                                   "Failed to add beauty_intensity column:", NoteStyle::Plain);
        return closing(ok, "Migration v22 (beauty_intensity column) applied");
    });
    lenient(23, "Applying migration v23: beauty defaults (filter/skin-tone/sharpness) columns",
            [](DatabaseManager &db) {
                bool ok = addLenient(db, "events", {"default_filter_id TEXT DEFAULT ''"},
                                     "Failed to add default_filter_id column:", NoteStyle::Plain);
                ok = addLenient(db, "events", {"default_skin_tone TEXT DEFAULT ''"},
                                "Failed to add default_skin_tone column:", NoteStyle::Plain)
                     && ok;
                ok = addLenient(db, "events", {"beauty_sharpness REAL DEFAULT 0.5"},
                                "Failed to add beauty_sharpness column:", NoteStyle::Plain)
                     && ok;
                return closing(ok,
                               "Migration v23 (beauty defaults: filter/skin-tone/sharpness) applied");
            });
    lenient(24, "Applying migration v24: VIP reusable voucher columns", [](DatabaseManager &db) {
        const bool ok = addLenient(db, "vouchers",
                                   {"is_reusable INTEGER DEFAULT 0", "max_uses INTEGER DEFAULT 0",
                                    "uses_count INTEGER DEFAULT 0"},
                                   "[DB] v24 column add note:", NoteStyle::Statement);
        return closing(ok, "Migration v24 (VIP reusable voucher columns) applied");
    });
    // Steps 25 and 26 change nothing and only record their version numbers. This keeps the chain
    // without gaps.
    lenient(25, "Applying migration v25: (no schema change, version marker only)",
            [](DatabaseManager &) { return true; });
    lenient(26, "Applying migration v26: (no schema change, version marker only)",
            [](DatabaseManager &) { return true; });
    lenient(27, "Applying migration v27: cut_shift column (bù vị trí dao cắt)",
            [](DatabaseManager &db) {
                // On files whose printer_settings was created with the current definition,
                // cut_shift already exists, so this step counts as already there.
                const bool ok = addLenient(db, "printer_settings", {"cut_shift INTEGER DEFAULT 0"},
                                           "Failed to add cut_shift column:", NoteStyle::Plain);
                return closing(ok, "Migration v27 (cut_shift column) applied");
            });
    lenient(28, "Applying migration v28: cut_shift mặc định +12px (+0.5mm)",
            [](DatabaseManager &db) {
                // Sets every row to 12, whatever it held before. An empty table updates 0 rows and
                // still counts as applied.
                const bool ok = updateLenient(db, "UPDATE printer_settings SET cut_shift = 12",
                                              "Migration v28: failed to reset cut_shift:")
                                >= 0;
                return closing(ok, "Migration v28 (cut_shift default +12px = +0.5mm) applied");
            });
    lenient(29, "Applying migration v29: print_gamma (bù tông vùng tối khi in)",
            [](DatabaseManager &db) {
                const bool ok = addLenient(db, "printer_settings", {"print_gamma REAL DEFAULT 1.0"},
                                           "Failed to add print_gamma column:", NoteStyle::Plain);
                return closing(ok, "Migration v29 (print_gamma column) applied");
            });
    lenient(30, "Applying migration v30: origin/remote_id (voucher từ dashboard web)",
            [](DatabaseManager &db) {
                // Rows added before the column existed, or that hold an empty origin, are set to
                // 'local'. The step fails if either the ALTER or the UPDATE fails.
                bool ok = addLenient(db, "vouchers",
                                     {"origin TEXT DEFAULT 'local'", "remote_id TEXT DEFAULT ''"},
                                     "[DB] v30 column add note:", NoteStyle::Statement);
                ok = updateLenient(db,
                                   "UPDATE vouchers SET origin = 'local' WHERE origin IS NULL OR origin = ''",
                                   "[DB] v30: không chuẩn hoá được origin:")
                         >= 0
                     && ok;
                return closing(ok, "Migration v30 (voucher origin/remote_id) applied");
            });
    lenient(31, "Applying migration v31: cut_mode (tách in cắt / in không cắt)",
            [](DatabaseManager &db) {
                bool ok = addLenient(db, "revenue_records", {"cut_mode INTEGER DEFAULT -1"},
                                     "Failed to add cut_mode column:", NoteStyle::Plain);
                // Makes sure no row is left with a NULL cut_mode. The UPDATE runs even if the
                // ALTER failed, and both results feed into ok.
                ok = updateLenient(db, "UPDATE revenue_records SET cut_mode = -1 WHERE cut_mode IS NULL",
                                   "[DB] v31: không chuẩn hoá được cut_mode:")
                         >= 0
                     && ok;
                return closing(ok, "Migration v31 (revenue cut_mode) applied");
            });
    lenient(32, "Applying migration v32: ICC (cân màu ảnh in theo profile máy in)",
            [](DatabaseManager &db) {
                // Each of the four ICC columns is tried separately. A failure is logged with that
                // column's name.
                const bool ok = addLenient(db, "printer_settings",
                                           {"icc_enabled INTEGER DEFAULT 0",
                                            "icc_profile_path TEXT DEFAULT ''",
                                            "icc_intent INTEGER DEFAULT 0",
                                            "icc_black_point INTEGER DEFAULT 1"},
                                           "[DB] v32: không thêm được cột", NoteStyle::Column);
                return closing(ok, "Migration v32 (ICC printer profile) applied");
            });
    lenient(33, "Applying migration v33: lề an toàn HiTi (ngang/dọc chỉnh riêng)",
            [](DatabaseManager &db) {
                const bool ok = addLenient(db, "printer_settings",
                                           {"hiti_margin_x REAL DEFAULT 1.5",
                                            "hiti_margin_y REAL DEFAULT 1.5"},
                                           "[DB] v33: không thêm được cột", NoteStyle::Column);
                return closing(ok, "Migration v33 (lề an toàn HiTi) applied");
            });
    lenient(34, "Applying migration v34: lề HiTi tách 4 cạnh (trái/phải/trên/dưới)",
            [](DatabaseManager &db) {
                // Splits the two shared margins into four. Rows where both old margins are
                // positive inherit them, for example x 2.0 and y 1.0 give left and right 2.0, top
                // and bottom 1.0. Other rows keep the column defaults 1.7, 1.5, 1.8 and 1.6.
                bool ok = addLenient(db, "printer_settings",
                                     {"hiti_margin_l REAL DEFAULT 1.7",
                                      "hiti_margin_r REAL DEFAULT 1.5",
                                      "hiti_margin_t REAL DEFAULT 1.8",
                                      "hiti_margin_b REAL DEFAULT 1.6"},
                                     "[DB] v34: không thêm được cột", NoteStyle::Column);
                ok = updateLenient(db,
                                   "UPDATE printer_settings SET hiti_margin_l = hiti_margin_x, "
                                   "hiti_margin_r = hiti_margin_x, hiti_margin_t = hiti_margin_y, "
                                   "hiti_margin_b = hiti_margin_y "
                                   "WHERE hiti_margin_x > 0 AND hiti_margin_y > 0",
                                   "[DB] v34: không kế thừa được lề cũ:")
                         >= 0
                     && ok;
                return closing(ok, "Migration v34 (lề HiTi tách 4 cạnh) applied");
            });
    lenient(35, "Applying migration v35: gieo lề HiTi đo thật (1.7/1.5/1.8/1.6)",
            [](DatabaseManager &db) {
                // Changes only rows whose four margins are all exactly 2.5, and logs how many rows
                // that was. Any other value is left as it is.
                const int rows = updateLenient(
                    db,
                    "UPDATE printer_settings SET hiti_margin_l = 1.7, hiti_margin_r = 1.5, "
                    "hiti_margin_t = 1.8, hiti_margin_b = 1.6 "
                    "WHERE hiti_margin_l = 2.5 AND hiti_margin_r = 2.5 "
                    "AND hiti_margin_t = 2.5 AND hiti_margin_b = 2.5",
                    "[DB] v35: không gieo được lề HiTi:");
                if (rows >= 0)
                    qDebug() << "[DB] v35: gieo lề HiTi đo thật cho" << rows << "dòng";
                return closing(rows >= 0, "Migration v35 (lề HiTi đo thật) applied");
            });

    // ---- new steps are appended here, numbered on from the last one ----
    // (Indexes are not steps: ensureListingIndexes creates them at every start.)

    return steps;
}

} // namespace

const std::vector<DatabaseManager::MigrationStep> &DatabaseManager::migrationSteps()
{
    // Built once on first use, then shared by every caller for the rest of the program.
    static const std::vector<MigrationStep> steps = buildSteps();
    return steps;
}

int DatabaseManager::latestSchemaVersion()
{
    // Returns the version of the last step in the list, which is 35 with the steps above. Returns
    // 0 if there are no steps.
    return migrationSteps().empty() ? 0 : migrationSteps().back().version;
}

bool DatabaseManager::isAlreadyThere(const QString &errorText)
{
    // Matches case-insensitively. Used by addStrictNoted and addLenient, while addColumnIfMissing
    // checks only the first phrase.
    return errorText.contains(QLatin1String("duplicate column"), Qt::CaseInsensitive)
           || errorText.contains(QLatin1String("already exists"), Qt::CaseInsensitive);
}

int DatabaseManager::getSchemaVersion()
{
    QSqlQuery q(m_db);
    // Returns the highest recorded version, or 0 when the table is empty or the query fails. A
    // failed step stays unrecorded, so a lower version can be missing even though a higher one is
    // recorded. createTablesInside only logs this value.
    q.prepare(QStringLiteral(
        "SELECT version FROM schema_version WHERE version = (SELECT MAX(version) FROM schema_version)"));
    if (!q.exec() || !q.next())
        return 0;
    return q.value(QStringLiteral("version")).toInt();
}

// version is the primary key, so recording a version twice fails. runMigrationStep treats that
// failure as an unwritable file. createTablesInside skips versions that are already recorded, so a
// normal run never records one twice.
bool DatabaseManager::recordSchemaVersion(int version)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "INSERT INTO schema_version (version, applied_at) VALUES (:version, :applied_at)"));
    q.bindValue(QStringLiteral(":version"), version);
    q.bindValue(QStringLiteral(":applied_at"),
                QDateTime::currentDateTime().toString(Qt::ISODate));
    if (!q.exec()) {
        qCritical() << "Failed to set schema version:" << q.lastError().text();
        return false;
    }
    return true;
}

bool DatabaseManager::addColumnIfMissing(QSqlQuery &query, const QString &alterStatement,
                                         const QString &columnName)
{
    // The caller's query is reused for each call, and only its latest error is read.
    if (query.exec(alterStatement))
        return true;
    const QString error = query.lastError().text();
    if (error.contains(QLatin1String("duplicate column"), Qt::CaseInsensitive))
        return true;
    qWarning().nospace() << "[DB] Failed to add column (" << columnName << "): " << error;
    return false;
}

// Creates schema_version, events, photos and printer_settings, and runs the startup column ALTERs
// on events. These happen before any numbered step, so steps can rely on them. Any CREATE that
// fails ends the set-up with false.
bool DatabaseManager::createBaseTables()
{
    QSqlQuery q(m_db);
    if (!q.exec(QLatin1String(kCreateSchemaVersion))) {
        qCritical() << "Failed to create schema_version table:" << q.lastError().text();
        return false;
    }
    if (!q.exec(QLatin1String(kCreateEvents))) {
        qCritical() << "Failed to create table:" << q.lastError().text();
        return false;
    }
    for (const char *def : kStartupEventColumns) {
        QSqlQuery alterQuery(m_db);
        // Each ALTER runs on its own query and its result is ignored, since a column that already
        // exists makes it fail.
        alterQuery.exec(alter("events", def));
    }
    qDebug() << "Base tables created successfully";
    if (!q.exec(QLatin1String(kCreatePhotos))) {
        qCritical() << "Failed to create photos table:" << q.lastError().text();
        return false;
    }
    if (!q.exec(QLatin1String(kCreatePrinterSettings))) {
        qCritical() << "Failed to create printer_settings table:" << q.lastError().text();
        return false;
    }
    qDebug() << "Printer settings table created successfully";
    return true;
}

// Each step is recorded together with its changes, so a step is either applied and recorded or not
// there at all. A step whose statements fail is left unrecorded and retried at the next start; a
// file that cannot take the step or its record is not writable. Inside the set-up's transaction a
// step is a savepoint of it; without one it is a transaction of its own.
DatabaseManager::StepOutcome DatabaseManager::runMigrationStep(const MigrationStep &step)
{
    qDebug().noquote() << step.progress;
    // The savepoint name includes the version, for example migration_17.
    const QString savepoint = QStringLiteral("migration_%1").arg(step.version);
    const auto run = [this](const QString &sql) {
        QSqlQuery q(m_db);
        return q.exec(sql);
    };
    // Inside the set-up's transaction, a savepoint is used instead of a nested transaction, so the
    // step can be undone without undoing earlier steps.
    const bool begun = m_inSetupTransaction ? run(QStringLiteral("SAVEPOINT ") + savepoint) : m_db.transaction();
    if (!begun) {
        qCritical() << "Migration" << step.version << "could not start a transaction:"
                    << m_db.lastError().text();
        return StepOutcome::Unwritable;
    }
    // ROLLBACK TO undoes the step's changes but leaves the savepoint open, so RELEASE must follow
    // to remove it from the stack.
    const auto undo = [&] {
        if (m_inSetupTransaction) {
            run(QStringLiteral("ROLLBACK TO ") + savepoint);
            run(QStringLiteral("RELEASE ") + savepoint);
        } else {
            m_db.rollback();
        }
    };
    // A failed step is undone and reported as Failed. The caller goes on with the next step and
    // collects the failed version.
    if (!step.run(*this)) {
        undo();
        qCritical() << "Migration" << step.version << "not applied; it is retried at the next start";
        return StepOutcome::Failed;
    }
    // The version is recorded inside the same savepoint or transaction before it is released or
    // committed, so the record and the changes land together. If recording fails, the release or
    // commit is not attempted.
    if (recordSchemaVersion(step.version)
        && (m_inSetupTransaction ? run(QStringLiteral("RELEASE ") + savepoint) : m_db.commit()))
        return StepOutcome::Applied;
    undo();
    qCritical() << "Migration" << step.version << "could not be recorded; the file is not writable";
    return StepOutcome::Unwritable;
}

// The whole set-up runs in one transaction: a new file takes its tables, columns, steps and
// indexes with one sync of the journal instead of one per statement and step, which on a slow
// disk was most of a first start. A set-up that cannot finish leaves the file as it was.
bool DatabaseManager::createTables()
{
    // The flag is true only if the outer transaction actually began. If it did not, each step
    // opens its own transaction through runMigrationStep.
    m_inSetupTransaction = m_db.transaction();
    bool ok = createTablesInside();
    if (m_inSetupTransaction) {
        // The flag is cleared before commit or rollback, so any later step runs outside the set-up
        // use transactions of their own.
        m_inSetupTransaction = false;
        if (ok && !m_db.commit()) {
            qCritical() << "Failed to commit the schema set-up:" << m_db.lastError().text();
            ok = false;
        }
        // Also rolls back after a failed commit, so an unfinished set-up leaves no partial
        // changes.
        if (!ok)
            m_db.rollback();
    }
    return ok;
}

bool DatabaseManager::createTablesInside()
{
    if (!createBaseTables())
        return false;

    // Used only for the log line below. Which steps run is decided from the set of recorded
    // versions, not from this maximum.
    const int current = getSchemaVersion();
    qDebug() << "Current schema version:" << current;
    // Every step without its row runs, so a step that failed at an earlier start is retried even
    // though later steps were recorded since.
    QSet<int> recorded;
    {
        QSqlQuery q(m_db);
        // If this query fails, the set stays empty and every step up to the ceiling is attempted.
        if (q.exec(QStringLiteral("SELECT version FROM schema_version"))) {
            while (q.next())
                recorded.insert(q.value(0).toInt());
        }
    }
    // A ceiling of zero or more limits which steps run. For example, 16 runs only steps 1 to 16. A
    // negative ceiling runs all of them.
    const int ceiling = m_migrationCeiling >= 0 ? m_migrationCeiling : latestSchemaVersion();
    QList<int> failed;
    for (const MigrationStep &step : migrationSteps()) {
        if (recorded.contains(step.version) || step.version > ceiling)
            continue;
        const StepOutcome outcome = runMigrationStep(step);
        // An Unwritable outcome ends the set-up with false, and createTables then rolls it back. A
        // Failed step is only collected, and the loop continues.
        if (outcome == StepOutcome::Unwritable)
            return false;
        if (outcome == StepOutcome::Failed)
            failed << step.version;
    }

    // Runs only without a ceiling, after the steps, so the late tables, indexes and ledger see the
    // columns the steps added.
    if (m_migrationCeiling < 0) {
        ensureLateTables();
        ensureListingIndexes();
        ensurePrintLedger();
    }
    if (failed.isEmpty()) {
        qDebug() << "All migrations applied successfully";
    } else {
        qWarning() << "Migrations not applied, retried at the next start:" << failed;
    }
    // Returns true even when some steps failed. Those steps stay unrecorded and run again at the
    // next start.
    return true;
}

// Indexes for the listings that grow with use: an event's photos, a session's photos, sessions per
// event, and revenue by time and by employee. Not a numbered step: created at every start, and a
// failure only costs speed.
void DatabaseManager::ensureListingIndexes()
{
    // Every statement uses IF NOT EXISTS, so running it again on an existing file changes nothing.
    const char *const indexes[] = {
        "CREATE INDEX IF NOT EXISTS idx_photos_event_created ON photos (event_id, created_at)",
        "CREATE INDEX IF NOT EXISTS idx_photos_session ON photos (session_id)",
        "CREATE INDEX IF NOT EXISTS idx_sessions_event ON sessions (event_id)",
        "CREATE INDEX IF NOT EXISTS idx_revenue_recorded ON revenue_records (recorded_at)",
        // Carries the summed amounts, so one employee's totals read the index only.
        "CREATE INDEX IF NOT EXISTS idx_revenue_employee_recorded "
        "ON revenue_records (employee_id, recorded_at, amount_required, cash_received, "
        "transfer_amount, change_amount, received_amount)",
    };
    // Each index gets its own query, and a failure is only logged, so the remaining indexes are
    // still created.
    for (const char *sql : indexes) {
        QSqlQuery q(m_db);
        if (!q.exec(QLatin1String(sql)))
            qWarning() << "[DB] failed to create index:" << q.lastError().text();
    }
}

// Prints counted under their record id, so a print finished after a restart is counted once.
// Not a numbered step: an older program ignores the table, and the trigger keeps the counters.
void DatabaseManager::ensurePrintLedger()
{
    // print_id is the primary key, so inserting the same print twice fails and the trigger fires
    // only once per id. For example, photos 2 with cut 1 adds 2 to print_count and to
    // print_count_cut, and 0 to print_count_nocut.
    const char *const statements[] = {
        "CREATE TABLE IF NOT EXISTS counted_prints (print_id TEXT PRIMARY KEY, event_id INTEGER NOT NULL, "
        "photos INTEGER NOT NULL, cut INTEGER NOT NULL, counted_at TEXT)",
        "CREATE TRIGGER IF NOT EXISTS counted_prints_count AFTER INSERT ON counted_prints BEGIN "
        "UPDATE events SET print_count = print_count + NEW.photos, "
        "print_count_cut = print_count_cut + CASE WHEN NEW.cut THEN NEW.photos ELSE 0 END, "
        "print_count_nocut = print_count_nocut + CASE WHEN NEW.cut THEN 0 ELSE NEW.photos END "
        "WHERE id = NEW.event_id; END",
    };
    for (const char *sql : statements) {
        QSqlQuery q(m_db);
        if (!q.exec(QLatin1String(sql)))
            qWarning() << "[DB] failed to create the print ledger:" << q.lastError().text();
    }
}

// Tables that steps 13 to 31 build up; a file already past those steps that lacks one gets it
// in its final form.
void DatabaseManager::ensureLateTables()
{
    // CREATE TABLE IF NOT EXISTS does nothing when a table is already there, so an existing table
    // in an older form is not upgraded here. Failures are only logged, and the set-up still
    // succeeds.
    const struct
    {
        const char *sql;
        const char *failText;
    } tables[] = {
        {kCreateUsers, "[DB] Failsafe: failed to ensure users table:"},
        {kCreateVouchersFinal, "[DB] Failsafe: failed to ensure vouchers table:"},
        {kCreateRevenueFinal, "[DB] Failsafe: failed to ensure revenue_records table:"},
        {kCreateEmployees, "[DB] Failsafe: failed to ensure employees table:"},
    };
    for (const auto &table : tables) {
        QSqlQuery q(m_db);
        if (!q.exec(QLatin1String(table.sql)))
            qCritical() << table.failText << q.lastError().text();
    }
}
