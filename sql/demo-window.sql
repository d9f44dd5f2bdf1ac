-- Switches the demo database back to the window order layout: the ff2 row selects the layout
-- of 24 cells per tab with pictures.
INSERT INTO MY_PARAM (NAME_PARAM)
  SELECT 'ff2' FROM RDB$DATABASE WHERE NOT EXISTS (SELECT 1 FROM MY_PARAM WHERE NAME_PARAM = 'ff2');
