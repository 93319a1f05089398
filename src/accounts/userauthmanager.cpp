/*
 * Registers and signs in booth users against the database, and remembers one signed-in user across
 * runs in QSettings. registerUser and loginUser validate input and check the PIN through
 * PasswordHash. They then call signIn, record the last login, save a fresh session token and emit
 * authStateChanged. The token stays in the settings store while the database keeps only its
 * SHA-256 digest under a per-phone key. restoreSession checks that digest before trusting the
 * saved phone, and logout or a failed restore wipes the settings group and blanks the digest.
 */
#include "accounts/userauthmanager.h"

#include "db/databasemanager.h"
#include "db/passwordhash.h"
#include "db/userrecord.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>

namespace {
const QRegularExpression &phonePattern()
{
    // Ten digits starting with 0, as in 0912345678.
    static const QRegularExpression re(QStringLiteral("^0[0-9]{9}$"));
    return re;
}
const QRegularExpression &pinPattern()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]{6}$"));
    return re;
}
// The remembered sign-in holds a random token; the database keeps only its digest, per phone.
QString tokenKey(const QString &phone)
{
    // One key per phone, so a new sign-in for that phone replaces the digest of any earlier token.
    return QStringLiteral("user_session_token:") + phone;
}

const QRegularExpression &digitsPattern()
{
    static const QRegularExpression re(QStringLiteral("^[0-9]+$"));
    return re;
}
} // namespace

UserAuthManager::UserAuthManager(DatabaseManager *database, QObject *parent)
    : QObject(parent)
    , m_db(database)
{
}

QString UserAuthManager::hashPassword(const QString &pin)
{
    return PasswordHash::makeLocal(pin);
}

void UserAuthManager::signIn(const QString &name, const QString &phone)
{
    m_isLoggedIn = true;
    m_userName = name;
    m_userPhone = phone;
}

void UserAuthManager::saveSessionSettings()
{
    QByteArray raw(32, Qt::Uninitialized);
    // 32 bytes are filled as eight quint32 words from the system generator; as hex they become a
    // 64-character token.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString token = QString::fromLatin1(raw.toHex());
    if (m_db)
        m_db->setSetting(tokenKey(m_userPhone), PasswordHash::sha256Hex(token));
    QSettings settings;
    settings.setValue(QStringLiteral("userAuth/phone"), m_userPhone);
    settings.setValue(QStringLiteral("userAuth/name"), m_userName);
    settings.setValue(QStringLiteral("userAuth/token"), token);
    settings.sync();
}

void UserAuthManager::clearSessionSettings()
{
    QSettings settings;
    const QString phone = settings.value(QStringLiteral("userAuth/phone")).toString();
    // Blanking the digest is enough to end the session, because restoreSession refuses an empty
    // stored value.
    if (m_db && !phone.isEmpty())
        m_db->setSetting(tokenKey(phone), QString());
    settings.remove(QStringLiteral("userAuth"));
    settings.sync();
}

QString UserAuthManager::registerUser(const QString &fullName, const QString &phone, const QString &password)
{
    const QString name = fullName.trimmed();
    const QString tel = phone.trimmed();
    if (name.isEmpty())
        return QStringLiteral("Vui lòng nhập họ và tên.");
    // The size counts UTF-16 units of the trimmed name.
    if (name.size() < 2)
        return QStringLiteral("Họ và tên phải có ít nhất 2 ký tự.");
    if (!phonePattern().match(tel).hasMatch())
        return QStringLiteral("Số điện thoại không hợp lệ (10 chữ số, bắt đầu bằng 0).");
    if (!pinPattern().match(password).hasMatch())
        return QStringLiteral("Mật khẩu phải gồm đúng 6 chữ số.");
    if (!m_db)
        return QStringLiteral("Đăng ký thất bại. Vui lòng thử lại.");
    if (m_db->userExists(tel))
        return QStringLiteral("Số điện thoại này đã được đăng ký.");
    if (!m_db->registerUser(name, tel, hashPassword(password)))
        return QStringLiteral("Đăng ký thất bại. Vui lòng thử lại.");
    qDebug() << "[UserAuth] Registered:" << name << tel;
    // Sign-in state is set before saveSessionSettings, which reads m_userPhone and m_userName, and
    // the signal comes last so listeners see the saved state.
    signIn(name, tel);
    m_db->updateUserLastLogin(tel);
    saveSessionSettings();
    emit authStateChanged();
    return QString();
}

QString UserAuthManager::loginUser(const QString &nameOrPhone, const QString &password)
{
    const QString id = nameOrPhone.trimmed();
    if (id.isEmpty())
        return QStringLiteral("Vui lòng nhập tên hoặc số điện thoại.");
    if (password.isEmpty())
        return QStringLiteral("Vui lòng nhập mật khẩu.");
    UserRecord user;
    bool found = false;
    if (m_db) {
        // An all-digit entry tries the phone first, then a name; any other entry tries the name
        // first, then the phone.
        if (digitsPattern().match(id).hasMatch())
            found = m_db->getUserByPhone(id, user) || m_db->getUserByName(id, user);
        else
            found = m_db->getUserByName(id, user) || m_db->getUserByPhone(id, user);
    }
    if (!found)
        return QStringLiteral("Không tìm thấy tài khoản với tên hoặc số điện thoại này.");
    bool legacy = false;
    if (!PasswordHash::verify(password, user.passwordHash, &legacy))
        return QStringLiteral("Mật khẩu không đúng.");
    if (legacy)
        m_db->updateUserPasswordHash(user.phone, hashPassword(password));
    signIn(user.fullName, user.phone);
    m_db->updateUserLastLogin(user.phone);
    saveSessionSettings();
    emit authStateChanged();
    qDebug() << "[UserAuth] Logged in:" << m_userName << m_userPhone;
    return QString();
}

void UserAuthManager::logout()
{
    qDebug() << "[UserAuth] Logout:" << m_userName;
    m_isLoggedIn = false;
    m_userName.clear();
    m_userPhone.clear();
    clearSessionSettings();
    emit authStateChanged();
}

bool UserAuthManager::restoreSession()
{
    QSettings settings;
    const QString phone = settings.value(QStringLiteral("userAuth/phone")).toString();
    const QString name = settings.value(QStringLiteral("userAuth/name")).toString();
    const QString token = settings.value(QStringLiteral("userAuth/token")).toString();
    // Without a saved phone and name there is nothing to restore, and nothing is cleared.
    if (phone.isEmpty() || name.isEmpty())
        return false;
    UserRecord user;
    // A phone number alone (an edited settings file) signs nobody in.
    const QString stored = m_db ? m_db->getSetting(tokenKey(phone)) : QString();
    // Any failure, whether no database, no token, a blank digest, a mismatch or no user row,
    // clears both stores so the stale entry is not tried again.
    if (!m_db || token.isEmpty() || stored.isEmpty()
        || !PasswordHash::constantTimeEquals(PasswordHash::sha256Hex(token).toLatin1(), stored.toLatin1())
        || !m_db->getUserByPhone(phone, user)) {
        clearSessionSettings();
        return false;
    }
    // The name and phone come from the database row, not from the settings; the token is kept and
    // the last login is not updated.
    signIn(user.fullName, user.phone);
    emit authStateChanged();
    qDebug() << "[UserAuth] Session restored:" << m_userName << m_userPhone;
    return true;
}
