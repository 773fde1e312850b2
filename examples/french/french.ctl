* A French word list in dictionary order, one word a line.
* The key is the whole record: the field starts in column 1 and
* takes up to 255 characters.
S french.seq
K 1 255
* U: the input is UTF-8, so the key's columns count characters, not bytes.
U
