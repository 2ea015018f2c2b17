#pragma once

#include <QString>
#include <stdexcept>

namespace korvan {

// The one error type of the store and the exchange. Its message is what the user reads in the
// error box: "<cursor>: <engine text>" for engine failures, the data-access layer's own text
// ("Operation bei leerer Datenmenge nicht ausführbar") otherwise.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// Texts of the generic data-access layer.
inline const QString kClosedDataSet = QStringLiteral("Operation bei geschlossener Datenmenge nicht ausführbar");
inline const QString kEmptyDataSet = QStringLiteral("Operation bei leerer Datenmenge nicht ausführbar");
inline const QString kRecordNotFound = QStringLiteral("Datensatz nicht gefunden");
// Text of the table components.
inline const QString kTablesNotSame = QStringLiteral("Tables are not the same");

} // namespace korvan
