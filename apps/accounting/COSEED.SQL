-- The demo company's data: a chart of accounts, the company record, the small tables and the
-- first entries of 2026. The account totals and the monthly period records are worked out from
-- the entries at the end, so that the balance engine, which reads whole months from the period
-- records, gives the figures of the lines.
-- Windows-1252 text; run once on a new company database (psql -v ON_ERROR_STOP=1 -f).
SET client_encoding = 'WIN1252';
BEGIN;

INSERT INTO concepts ("CODE", "TEXT") VALUES
  ('001', 'Apertura del ejercicio'),
  ('002', 'Nuestra factura'),
  ('003', 'Su factura'),
  ('004', 'Cobro de factura'),
  ('005', 'Pago de factura'),
  ('006', 'Nómina del mes'),
  ('007', 'Comisiones bancarias'),
  ('008', 'Traspaso a caja');

INSERT INTO vatrates ("CODE", "NAME", "RATE", "SURCHARGE", "ACCOUNT") VALUES
  ('21', 'IVA general', 21.00, 5.20, '47700000'),
  ('10', 'IVA reducido', 10.00, 1.40, '47700000'),
  ('04', 'IVA superreducido', 4.00, 0.50, '47700000'),
  ('00', 'Exento', 0.00, 0.00, NULL);

INSERT INTO operations ("CODE", "NAME", "PASS_ACC", "ASSET_ACC", "VAT_CODE") VALUES
  ('COM', 'Compras de mercaderías', '60000000', '40000001', '21'),
  ('VEN', 'Ventas de mercaderías', '43000001', '70000000', '21'),
  ('NOM', 'Nóminas', '64000000', '46500000', NULL),
  ('GAS', 'Gastos generales', '62900000', '41000001', '21');

INSERT INTO company ("ID", "NAME", "TAXID", "FISCAL_START", "ACCOUNT.1", "PREFIX.1", "ACCOUNT.2", "PREFIX.2",
                     "ACCOUNT.3", "PREFIX.3") VALUES
  (1, 'Comercial Demostración, S.L.', 'B00000000', '20260101', '430.....', '430', '400.....', '400',
   '410.....', '410');

INSERT INTO banks ("CODE", "NAME", "ACCOUNT", "IBAN") VALUES
  ('0001', 'Banco Ejemplo, c/c', '57200001', 'ES9121000418450200051332');

-- ACC_ID is the account type: below 50 balance-sheet accounts, 60 and 70 the expense and
-- income groups.
INSERT INTO accounts ("CODE", "NAME", "ACC_ID", "CUR_PASSIVE", "CUR_ASSETS") VALUES
  ('10000000', 'Capital social', 1, 0, 0),
  ('11200000', 'Reserva legal', 1, 0, 0),
  ('12900000', 'Resultado del ejercicio', 1, 0, 0),
  ('17000000', 'Deudas a l/p con entidades de crédito', 1, 0, 0),
  ('21100000', 'Construcciones', 1, 0, 0),
  ('21600000', 'Mobiliario', 1, 0, 0),
  ('21700000', 'Equipos para procesos de información', 1, 0, 0),
  ('21800000', 'Elementos de transporte', 1, 0, 0),
  ('28100000', 'Amort. acumulada inmovilizado material', 1, 0, 0),
  ('30000000', 'Mercaderías', 1, 0, 0),
  ('40000001', 'Suministros Levante, S.A.', 1, 0, 0),
  ('40000002', 'Papelería Muñoz', 1, 0, 0),
  ('41000001', 'Asesoría Fiscal Gómez', 1, 0, 0),
  ('43000001', 'Distribuciones Ibáñez, S.L.', 1, 0, 0),
  ('43000002', 'Comercial Peña', 1, 0, 0),
  ('43000003', 'Hostelería del Norte', 1, 0, 0),
  ('46500000', 'Remuneraciones pendientes de pago', 1, 0, 0),
  ('47200000', 'H.P. IVA soportado', 1, 0, 0),
  ('47510000', 'H.P. acreedora por retenciones', 1, 0, 0),
  ('47600000', 'Organismos Seg. Social, acreedores', 1, 0, 0),
  ('47700000', 'H.P. IVA repercutido', 1, 0, 0),
  ('52000000', 'Deudas a c/p con entidades de crédito', 1, 0, 0),
  ('57000001', 'Caja, euros', 1, 0, 0),
  ('57200001', 'Banco Ejemplo, c/c', 1, 0, 0),
  ('60000000', 'Compras de mercaderías', 60, 0, 0),
  ('62100000', 'Arrendamientos y cánones', 60, 0, 0),
  ('62600000', 'Servicios bancarios y similares', 60, 0, 0),
  ('62800000', 'Suministros', 60, 0, 0),
  ('62900000', 'Otros servicios', 60, 0, 0),
  ('64000000', 'Sueldos y salarios', 60, 0, 0),
  ('64200000', 'Seguridad Social a cargo de la empresa', 60, 0, 0),
  ('68100000', 'Amortización del inmovilizado material', 60, 0, 0),
  ('70000000', 'Ventas de mercaderías', 70, 0, 0),
  ('70500000', 'Prestaciones de servicios', 70, 0, 0),
  ('76900000', 'Otros ingresos financieros', 70, 0, 0);

-- Each line takes its amount from the credit account (ASSET_ACC) to the debit account
-- (PASS_ACC).
INSERT INTO entries ("DATE", "ENTRY", "N_LINE", "TYPE", "PASS_ACC", "ASSET_ACC", "AMOUNT", "CONCEPT", "DOC") VALUES
  ('20260101', 1, 1, NULL, '57200001', '10000000', 30000.00, 'Apertura del ejercicio', NULL),
  ('20260115', 2, 1, 'COM', '60000000', '40000001', 2000.00, 'Su factura 2026/014', 'F-014'),
  ('20260115', 2, 2, 'COM', '47200000', '40000001', 420.00, 'Su factura 2026/014', 'F-014'),
  ('20260120', 3, 1, 'VEN', '43000001', '70000000', 1500.00, 'Nuestra factura A-0001', 'A-0001'),
  ('20260120', 3, 2, 'VEN', '43000001', '47700000', 315.00, 'Nuestra factura A-0001', 'A-0001'),
  ('20260131', 4, 1, NULL, '40000001', '57200001', 2420.00, 'Pago de factura 2026/014', 'F-014'),
  ('20260205', 5, 1, NULL, '57200001', '43000001', 1815.00, 'Cobro de factura A-0001', 'A-0001'),
  ('20260210', 6, 1, 'GAS', '62100000', '57200001', 800.00, 'Alquiler del local, febrero', 'R-02'),
  ('20260210', 6, 2, 'GAS', '47200000', '57200001', 168.00, 'Alquiler del local, febrero', 'R-02'),
  ('20260228', 7, 1, 'NOM', '64000000', '46500000', 2500.00, 'Nómina de febrero', NULL),
  ('20260228', 7, 2, 'NOM', '64200000', '47600000', 750.00, 'Seguridad Social de febrero', NULL),
  ('20260228', 7, 3, 'NOM', '46500000', '57200001', 2500.00, 'Pago de la nómina de febrero', NULL),
  ('20260303', 8, 1, 'VEN', '43000002', '70000000', 900.00, 'Nuestra factura A-0002', 'A-0002'),
  ('20260303', 8, 2, 'VEN', '43000002', '47700000', 189.00, 'Nuestra factura A-0002', 'A-0002'),
  ('20260315', 9, 1, NULL, '57000001', '57200001', 300.00, 'Traspaso a caja', NULL),
  ('20260320', 10, 1, NULL, '62600000', '57200001', 12.50, 'Comisiones bancarias', NULL),
  ('20260325', 11, 1, 'COM', '21600000', '40000002', 1200.00, 'Su factura M-77, mobiliario', 'M-77'),
  ('20260325', 11, 2, 'COM', '47200000', '40000002', 252.00, 'Su factura M-77, mobiliario', 'M-77'),
  ('20260327', 12, 1, 'GAS', '62800000', '57000001', 45.30, 'Suministro de agua', 'AG-3');

-- The totals the updates of the entries keep: an account's debit (CUR_PASSIVE) and credit
-- (CUR_ASSETS) sums, and per month the sums of each account and of each 3-digit group (its
-- code the group alone), dated on the first day of the month.
UPDATE accounts a SET
  "CUR_PASSIVE" = COALESCE((SELECT SUM(e."AMOUNT") FROM entries e WHERE e."PASS_ACC" = a."CODE"), 0),
  "CUR_ASSETS" = COALESCE((SELECT SUM(e."AMOUNT") FROM entries e WHERE e."ASSET_ACC" = a."CODE"), 0);

INSERT INTO periods ("ACC.", "DATE", "P_EXPIRED", "A_EXPIRED", "ACC_ID")
WITH sides AS (
  SELECT "PASS_ACC" AS acc, SUBSTR("DATE", 1, 6) || '01' AS month, "AMOUNT" AS debit, 0 AS credit
    FROM entries WHERE "PASS_ACC" IS NOT NULL
  UNION ALL
  SELECT "ASSET_ACC", SUBSTR("DATE", 1, 6) || '01', 0, "AMOUNT" FROM entries WHERE "ASSET_ACC" IS NOT NULL
), keyed AS (
  SELECT acc AS code, acc AS account, month, debit, credit FROM sides
  UNION ALL
  SELECT SUBSTR(acc, 1, 3), acc, month, debit, credit FROM sides
)
SELECT k.code, k.month, SUM(k.debit), SUM(k.credit), MAX(a."ACC_ID")
  FROM keyed k LEFT JOIN accounts a ON a."CODE" = k.account
 GROUP BY k.code, k.month;

COMMIT;
