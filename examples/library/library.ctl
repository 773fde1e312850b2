* A library shelf list: each record is a title, " / " and the author.  The key
* is the title: the field runs from column 1 to the end of the record and is
* cut before the right delimiter, a blank followed by a slash.
S library.seq
K 1 255
R <32>/
* U: the input is UTF-8, so the key's columns count characters, not bytes.
U
