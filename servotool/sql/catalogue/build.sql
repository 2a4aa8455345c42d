-- Builds the drive's parameter catalogue from parameters.csv and choices.csv.
-- Run from this folder: sqlite3 -bail OUTPUT ".read build.sql"

PRAGMA foreign_keys = OFF;

-- One row per drive parameter. The program reads most columns by position, so the order of the
-- columns is part of the file format and must not change.
CREATE TABLE Parameter (
    Sign        INTEGER NOT NULL DEFAULT 0,       -- 0 tick: yes/no, see the trigger below
    NUM         TEXT    NOT NULL UNIQUE           -- 1 "P" + group + item, e.g. P0104
                CHECK (length(NUM) = 5 AND substr(NUM, 1, 1) = 'P'),
    GroupNO     TEXT    NOT NULL,                 -- 2 first three characters of NUM
    ParaName    TEXT    NOT NULL,                 -- 3
    Address     INTEGER NOT NULL,                 -- 4 first Modbus register
    CurValue    INTEGER NOT NULL,                 -- 5 current value (choice value for choice lists)
    DefValue    INTEGER NOT NULL,                 -- 6 factory value
    MinValue    INTEGER NOT NULL,                 -- 7 inclusive
    MaxValue    INTEGER NOT NULL,                 -- 8 inclusive
    Unit        TEXT    NOT NULL DEFAULT '',      -- 9
    DataWidth   INTEGER NOT NULL CHECK (DataWidth IN (16, 32, 64)),  -- 10 bits
    comParaS    TEXT    NOT NULL DEFAULT '',      -- 11 "C" in the communication series
    "index"     INTEGER PRIMARY KEY,              -- 12 parameter key, ascending with NUM
    RWMode      INTEGER NOT NULL CHECK (RWMode IN (0, 1, 2)),         -- 13 0 rw, 1 read-only, 2 write-only
    EffectMode  INTEGER NOT NULL CHECK (EffectMode IN (0, 1)),        -- 14 0 at once, 1 after restart
    WriteMode   INTEGER NOT NULL CHECK (WriteMode IN (0, 1)),         -- 15 1 only with the servo off
    Authority   INTEGER NOT NULL CHECK (Authority IN (0, 1, 2)),      -- 16 0 user, 1 manufacturer, 2 developer
    ComPara     TEXT    NOT NULL DEFAULT '',      -- 17 "C" in the communication series
    ComNUM      TEXT    NOT NULL DEFAULT '',      -- 18 number within the communication series
    CHECK (MinValue <= DefValue AND DefValue <= MaxValue),
    CHECK ((ComPara = 'C') = (ComNUM <> '') AND comParaS = ComPara)
);

-- Choice texts of parameters whose value is one of a fixed set. The text starts with the value
-- in decimal and a "-", which is how parameter files carry a choice back in.
CREATE TABLE SELECTS (
    ID       INTEGER PRIMARY KEY,                 -- 0
    NUM      TEXT    NOT NULL,                    -- 1 parameter number
    SelValue INTEGER NOT NULL,                    -- 2 value of the choice
    SelText  TEXT    NOT NULL,                    -- 3 shown text
    UNIQUE (NUM, SelValue)
);

-- The tick column behaves as a yes/no field: the page stores the check state (2 for ticked),
-- and every reader looks for 1.
CREATE TRIGGER parameter_sign_update AFTER UPDATE OF Sign ON Parameter
WHEN NEW.Sign IS NULL OR NEW.Sign NOT IN (0, 1)
BEGIN
    UPDATE Parameter SET Sign = CASE WHEN NEW.Sign IS NULL THEN 0 ELSE 1 END
    WHERE "index" = NEW."index";
END;

CREATE TRIGGER parameter_sign_insert AFTER INSERT ON Parameter
WHEN NEW.Sign IS NULL OR NEW.Sign NOT IN (0, 1)
BEGIN
    UPDATE Parameter SET Sign = CASE WHEN NEW.Sign IS NULL THEN 0 ELSE 1 END
    WHERE "index" = NEW."index";
END;

-- Staging tables for the text sources, dropped at the end.
CREATE TABLE param_src (
    NUM TEXT, Name TEXT, "Default" TEXT, Min TEXT, Max TEXT, Unit TEXT, Width TEXT,
    Access TEXT, Effect TEXT, Condition TEXT, Level TEXT, ComNUM TEXT, Choices TEXT);
CREATE TABLE choice_src (SetName TEXT, Value TEXT, Text TEXT);

.import --csv --skip 1 parameters.csv param_src
.import --csv --skip 1 choices.csv choice_src

-- Value of each hexadecimal digit of a parameter number.
CREATE VIEW hexdigits AS
    SELECT NUM,
           instr('0123456789ABCDEF', substr(NUM, 2, 1)) - 1 AS g1,
           instr('0123456789ABCDEF', substr(NUM, 3, 1)) - 1 AS g2,
           instr('0123456789ABCDEF', substr(NUM, 4, 1)) - 1 AS n1,
           instr('0123456789ABCDEF', substr(NUM, 5, 1)) - 1 AS n2
    FROM param_src;

-- Register of PGG.NN is 0xGGNN: group in the high byte, item in the low byte. The key follows the
-- number order, so files listed by key are listed by number.
INSERT INTO Parameter (Sign, NUM, GroupNO, ParaName, Address, CurValue, DefValue, MinValue,
                       MaxValue, Unit, DataWidth, comParaS, "index", RWMode, EffectMode,
                       WriteMode, Authority, ComPara, ComNUM)
SELECT 0, p.NUM, substr(p.NUM, 1, 3), p.Name,
       ((h.g1 * 16 + h.g2) * 256) + h.n1 * 16 + h.n2,
       CAST(p."Default" AS INTEGER), CAST(p."Default" AS INTEGER),
       CAST(p.Min AS INTEGER), CAST(p.Max AS INTEGER), p.Unit, CAST(p.Width AS INTEGER),
       CASE WHEN p.ComNUM <> '' THEN 'C' ELSE '' END,
       ROW_NUMBER() OVER (ORDER BY p.NUM),
       CAST(p.Access AS INTEGER), CAST(p.Effect AS INTEGER), CAST(p.Condition AS INTEGER),
       CAST(p.Level AS INTEGER),
       CASE WHEN p.ComNUM <> '' THEN 'C' ELSE '' END, p.ComNUM
FROM param_src p JOIN hexdigits h ON h.NUM = p.NUM
WHERE h.g1 >= 0 AND h.g2 >= 0 AND h.n1 >= 0 AND h.n2 >= 0
ORDER BY p.NUM;

INSERT INTO SELECTS (NUM, SelValue, SelText)
SELECT p.NUM, CAST(c.Value AS INTEGER), c.Text
FROM param_src p JOIN choice_src c ON c.SetName = p.Choices
WHERE p.Choices <> ''
ORDER BY p.NUM, CAST(c.Value AS INTEGER);

-- Every source row must have made it into the catalogue (a bad digit in a number drops it above).
CREATE TABLE build_check (ok INTEGER CHECK (ok = 1));
INSERT INTO build_check SELECT (SELECT count(*) FROM param_src) = (SELECT count(*) FROM Parameter);
INSERT INTO build_check SELECT NOT EXISTS (SELECT 1 FROM param_src p WHERE p.Choices <> ''
    AND NOT EXISTS (SELECT 1 FROM choice_src c WHERE c.SetName = p.Choices));

DROP TABLE build_check;
DROP VIEW hexdigits;
DROP TABLE param_src;
DROP TABLE choice_src;
VACUUM;
