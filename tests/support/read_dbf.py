"""Prints a dBase file as JSON, read with dbfread (an independent reader of the format).

usage: read_dbf.py FILE

The header (record count, last-update date, language-driver byte, lengths), the field layout, the
file size, and every record not marked deleted; a date field as "YYYY-MM-DD" or null, a text
field decoded with the code page the language-driver byte names.
"""
import json
import os
import struct
import sys

import dbfread


def main():
    path = sys.argv[1]
    with open(path, 'rb') as f:
        head = f.read(32)
    table = dbfread.DBF(path, char_decode_errors='strict', load=True)
    rows = []
    for record in table.records:
        row = {}
        for name, value in record.items():
            row[name] = value.isoformat() if hasattr(value, 'isoformat') else value
        rows.append(row)
    out = {
        'header_records': struct.unpack('<I', head[4:8])[0],
        'date': table.date.isoformat() if table.date else None,
        'language_driver': head[29],
        'encoding': table.encoding,
        'header_length': table.header.headerlen,
        'record_length': table.header.recordlen,
        'file_size': os.path.getsize(path),
        'fields': [{'name': f.name, 'type': f.type, 'length': f.length} for f in table.fields],
        'rows': rows,
        'deleted': len(table.deleted),
    }
    json.dump(out, sys.stdout)


if __name__ == '__main__':
    main()
