* A Latvian word list, one word a line.
* The key is the whole record: the field starts in column 1 and
* takes up to 255 characters.
S latvian.seq
K 1 255
