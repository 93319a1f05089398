#pragma once

#include <QVariantList>
#include <QVariantMap>

// Rows that leave the database as string-keyed maps, keyed by column name.
using SessionRow = QVariantMap;
using PendingUploadRow = QVariantMap;
using VoucherRow = QVariantMap;
using EmployeeRow = QVariantMap;
using RevenueRow = QVariantMap;
using RevenueSummary = QVariantMap;
