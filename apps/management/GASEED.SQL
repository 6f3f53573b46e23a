-- The management demo company's data: the company, VAT rates, payment modes, the invoice
-- series, item families, agents, suppliers, ten customers, fifteen items and the delivery notes
-- of January 2026 (thirty notes of one to five lines), none invoiced yet. A line's AMOUNT is its
-- quantity times its price, rounded to cents; its VAT_RATE the rate of its item.
-- Windows-1252 text; run once on a new company database (psql -v ON_ERROR_STOP=1 -f).
SET client_encoding = 'WIN1252';
BEGIN;

INSERT INTO empresa ("ID", "NAME", "TAXID", "ADDRESS", "CITY", "ZIP", "PHONE", "SERIES", "IBAN") VALUES
  (1, 'Brixtaven Distribuciones S.L.', 'B46123456', 'Calle de la Paz 14', 'Valencia', '46003', '963 512 040', 'A26', 'ES9121000418450200051332');

INSERT INTO tipos_iva ("CODE", "NAME", "RATE", "SURCHARGE") VALUES
  ('21', 'IVA general', 21.00, 5.20),
  ('10', 'IVA reducido', 10.00, 1.40),
  ('04', 'IVA superreducido', 4.00, 0.50),
  ('00', 'Exento', 0.00, 0.00);

INSERT INTO formas_pago ("CODE", "NAME", "PAYS", "FIRST_DAYS", "DAYS") VALUES
  ('01', 'Contado', 1, 0, 0),
  ('02', 'Recibo a 30 días', 1, 30, 0),
  ('03', 'Recibos a 30 y 60 días', 2, 30, 30),
  ('04', 'Recibos a 30, 60 y 90 días', 3, 30, 30);

INSERT INTO series ("CODE", "NAME", "LAST") VALUES
  ('A26', 'Facturas de 2026', 0);

INSERT INTO familias ("CODE", "NAME") VALUES
  ('ALI', 'Alimentación'),
  ('BEB', 'Bebidas'),
  ('LIM', 'Limpieza');

INSERT INTO agentes ("CODE", "NAME", "COMMISSION") VALUES
  ('001', 'Lucía Ferrando Soler', 3.00),
  ('002', 'Andrés Pastor Llorens', 2.50);

INSERT INTO proveedores ("CODE", "NAME", "TAXID", "ADDRESS", "CITY", "ZIP", "PHONE", "IBAN") VALUES
  ('P00001', 'Aceites del Turia S.A.', 'A46555111', 'Polígono Fuente del Jarro 3', 'Paterna', '46988', '961 320 100', NULL),
  ('P00002', 'Bodegas Requena S.L.', 'B46777222', 'Avenida del Vino 8', 'Requena', '46340', '962 300 200', NULL),
  ('P00003', 'Químicas del Levante S.L.', 'B03999333', 'Calle Industria 21', 'Alicante', '03008', '965 100 300', NULL);

INSERT INTO clientes ("CODE", "NAME", "TAXID", "ADDRESS", "CITY", "ZIP", "PHONE", "PAYMODE", "AGENT", "PERIOD", "IBAN") VALUES
  ('000001', 'Ultramarinos Hermanos Vidal', 'B46000011', 'Calle Colón 3', 'Valencia', '46004', '961 101 201', '02', '001', 3, NULL),
  ('000002', 'Bar Restaurante La Lonja', 'B46000022', 'Plaza del Mercado 7', 'Valencia', '46001', '962 102 202', '01', '001', 0, NULL),
  ('000003', 'Supermercados Sol de Levante S.L.', 'B46000033', 'Avenida del Puerto 120', 'Valencia', '46023', '963 103 203', '03', '002', 3, NULL),
  ('000004', 'Hotel Mediterráneo', 'A46000044', 'Paseo Marítimo 15', 'Gandia', '46730', '964 104 204', '02', '002', 3, NULL),
  ('000005', 'Cafetería El Cruce', 'E46000055', 'Calle Mayor 2', 'Alzira', '46600', '965 105 205', '01', '001', 1, NULL),
  ('000006', 'Comercial Ribera Alta S.L.', 'B46000066', 'Calle Sueca 40', 'Carcaixent', '46740', '966 106 206', '04', '002', 3, NULL),
  ('000007', 'Residencia Los Naranjos', 'G46000077', 'Camino Viejo 5', 'Torrent', '46900', '967 107 207', '02', '001', 3, NULL),
  ('000008', 'Panadería Hermanas Gil', 'B46000088', 'Calle San Vicente 61', 'Valencia', '46002', '968 108 208', '01', '002', 2, NULL),
  ('000009', 'Colegio San Jorge', 'R46000099', 'Avenida Blasco Ibáñez 30', 'Valencia', '46010', '969 109 209', '03', '001', 4, NULL),
  ('000010', 'Catering Azahar S.L.', 'B46000100', 'Calle Jesús 18', 'Valencia', '46007', '960 110 210', '02', '002', 3, NULL);

INSERT INTO articulos ("CODE", "NAME", "FAMILY", "PRICE", "VAT_CODE", "STOCK") VALUES
  ('ACE001', 'Aceite de oliva 1 l', 'ALI', 6.45, '10', 171.00),
  ('ACE005', 'Aceite de oliva 5 l', 'ALI', 29.90, '10', 377.00),
  ('ARR001', 'Arroz bomba 1 kg', 'ALI', 3.20, '04', 564.00),
  ('HAR001', 'Harina de trigo 1 kg', 'ALI', 0.95, '04', 574.00),
  ('LEG001', 'Garbanzos 1 kg', 'ALI', 2.15, '04', 712.00),
  ('CON001', 'Atún en aceite 3 u.', 'ALI', 4.75, '10', 155.00),
  ('AZU001', 'Azúcar 1 kg', 'ALI', 1.35, '10', 278.00),
  ('CAF001', 'Café molido 250 g', 'ALI', 3.60, '10', 665.00),
  ('AGU015', 'Agua mineral 1,5 l', 'BEB', 0.45, '10', 686.00),
  ('ZUM001', 'Zumo de naranja 1 l', 'BEB', 1.85, '10', 619.00),
  ('VIN075', 'Vino Utiel 75 cl', 'BEB', 5.80, '21', 480.00),
  ('CER033', 'Cerveza 33 cl', 'BEB', 0.70, '21', 852.00),
  ('LIM001', 'Lejía 2 l', 'LIM', 1.40, '21', 636.00),
  ('DET003', 'Detergente 3 kg', 'LIM', 8.95, '21', 610.00),
  ('PAP012', 'Papel cocina 12 u.', 'LIM', 6.10, '21', 798.00);

INSERT INTO albara_ventas ("NUMBER", "N_LINE", "DATE", "CUSTOMER", "ITEM", "TEXT", "QTY", "PRICE", "VAT_CODE", "VAT_RATE", "AMOUNT", "INVOICE", "INV_SERIES") VALUES
  (1, 1, '20260101', '000008', 'LIM001', 'Lejía 2 l', 12.00, 1.40, '21', 21.00, 16.80, NULL, NULL),
  (1, 2, '20260101', '000008', 'PAP012', 'Papel cocina 12 u.', 4.00, 6.10, '21', 21.00, 24.40, NULL, NULL),
  (1, 3, '20260101', '000008', 'CAF001', 'Café molido 250 g', 1.00, 3.60, '10', 10.00, 3.60, NULL, NULL),
  (1, 4, '20260101', '000008', 'ZUM001', 'Zumo de naranja 1 l', 20.00, 1.85, '10', 10.00, 37.00, NULL, NULL),
  (2, 1, '20260102', '000005', 'ACE005', 'Aceite de oliva 5 l', 5.00, 29.90, '10', 10.00, 149.50, NULL, NULL),
  (2, 2, '20260102', '000005', 'PAP012', 'Papel cocina 12 u.', 2.00, 6.10, '21', 21.00, 12.20, NULL, NULL),
  (3, 1, '20260103', '000002', 'CAF001', 'Café molido 250 g', 6.00, 3.60, '10', 10.00, 21.60, NULL, NULL),
  (3, 2, '20260103', '000002', 'ACE001', 'Aceite de oliva 1 l', 4.00, 6.45, '10', 10.00, 25.80, NULL, NULL),
  (3, 3, '20260103', '000002', 'VIN075', 'Vino Utiel 75 cl', 10.00, 5.80, '21', 21.00, 58.00, NULL, NULL),
  (3, 4, '20260103', '000002', 'PAP012', 'Papel cocina 12 u.', 5.00, 6.10, '21', 21.00, 30.50, NULL, NULL),
  (3, 5, '20260103', '000002', 'LIM001', 'Lejía 2 l', 6.00, 1.40, '21', 21.00, 8.40, NULL, NULL),
  (4, 1, '20260104', '000009', 'PAP012', 'Papel cocina 12 u.', 10.00, 6.10, '21', 21.00, 61.00, NULL, NULL),
  (4, 2, '20260104', '000009', 'CON001', 'Atún en aceite 3 u.', 30.00, 4.75, '10', 10.00, 142.50, NULL, NULL),
  (4, 3, '20260104', '000009', 'LIM001', 'Lejía 2 l', 15.00, 1.40, '21', 21.00, 21.00, NULL, NULL),
  (5, 1, '20260105', '000006', 'VIN075', 'Vino Utiel 75 cl', 2.00, 5.80, '21', 21.00, 11.60, NULL, NULL),
  (6, 1, '20260106', '000003', 'CER033', 'Cerveza 33 cl', 15.00, 0.70, '21', 21.00, 10.50, NULL, NULL),
  (6, 2, '20260106', '000003', 'CON001', 'Atún en aceite 3 u.', 5.00, 4.75, '10', 10.00, 23.75, NULL, NULL),
  (6, 3, '20260106', '000003', 'ACE005', 'Aceite de oliva 5 l', 5.00, 29.90, '10', 10.00, 149.50, NULL, NULL),
  (6, 4, '20260106', '000003', 'AGU015', 'Agua mineral 1,5 l', 12.00, 0.45, '10', 10.00, 5.40, NULL, NULL),
  (7, 1, '20260107', '000010', 'ARR001', 'Arroz bomba 1 kg', 30.00, 3.20, '04', 4.00, 96.00, NULL, NULL),
  (7, 2, '20260107', '000010', 'VIN075', 'Vino Utiel 75 cl', 30.00, 5.80, '21', 21.00, 174.00, NULL, NULL),
  (8, 1, '20260108', '000007', 'ZUM001', 'Zumo de naranja 1 l', 6.00, 1.85, '10', 10.00, 11.10, NULL, NULL),
  (8, 2, '20260108', '000007', 'LEG001', 'Garbanzos 1 kg', 12.00, 2.15, '04', 4.00, 25.80, NULL, NULL),
  (8, 3, '20260108', '000007', 'ACE001', 'Aceite de oliva 1 l', 10.00, 6.45, '10', 10.00, 64.50, NULL, NULL),
  (8, 4, '20260108', '000007', 'CER033', 'Cerveza 33 cl', 2.00, 0.70, '21', 21.00, 1.40, NULL, NULL),
  (8, 5, '20260108', '000007', 'CON001', 'Atún en aceite 3 u.', 10.00, 4.75, '10', 10.00, 47.50, NULL, NULL),
  (9, 1, '20260109', '000004', 'PAP012', 'Papel cocina 12 u.', 12.00, 6.10, '21', 21.00, 73.20, NULL, NULL),
  (9, 2, '20260109', '000004', 'ZUM001', 'Zumo de naranja 1 l', 2.00, 1.85, '10', 10.00, 3.70, NULL, NULL),
  (9, 3, '20260109', '000004', 'AGU015', 'Agua mineral 1,5 l', 10.00, 0.45, '10', 10.00, 4.50, NULL, NULL),
  (10, 1, '20260110', '000001', 'AGU015', 'Agua mineral 1,5 l', 48.00, 0.45, '10', 10.00, 21.60, NULL, NULL),
  (11, 1, '20260111', '000008', 'LIM001', 'Lejía 2 l', 10.00, 1.40, '21', 21.00, 14.00, NULL, NULL),
  (11, 2, '20260111', '000008', 'DET003', 'Detergente 3 kg', 15.00, 8.95, '21', 21.00, 134.25, NULL, NULL),
  (11, 3, '20260111', '000008', 'ZUM001', 'Zumo de naranja 1 l', 5.00, 1.85, '10', 10.00, 9.25, NULL, NULL),
  (11, 4, '20260111', '000008', 'CAF001', 'Café molido 250 g', 10.00, 3.60, '10', 10.00, 36.00, NULL, NULL),
  (12, 1, '20260112', '000005', 'ZUM001', 'Zumo de naranja 1 l', 15.00, 1.85, '10', 10.00, 27.75, NULL, NULL),
  (12, 2, '20260112', '000005', 'CAF001', 'Café molido 250 g', 15.00, 3.60, '10', 10.00, 54.00, NULL, NULL),
  (13, 1, '20260113', '000002', 'LIM001', 'Lejía 2 l', 1.00, 1.40, '21', 21.00, 1.40, NULL, NULL),
  (13, 2, '20260113', '000002', 'ACE001', 'Aceite de oliva 1 l', 30.00, 6.45, '10', 10.00, 193.50, NULL, NULL),
  (13, 3, '20260113', '000002', 'ZUM001', 'Zumo de naranja 1 l', 15.00, 1.85, '10', 10.00, 27.75, NULL, NULL),
  (13, 4, '20260113', '000002', 'HAR001', 'Harina de trigo 1 kg', 24.00, 0.95, '04', 4.00, 22.80, NULL, NULL),
  (13, 5, '20260113', '000002', 'ARR001', 'Arroz bomba 1 kg', 2.00, 3.20, '04', 4.00, 6.40, NULL, NULL),
  (14, 1, '20260114', '000009', 'CER033', 'Cerveza 33 cl', 12.00, 0.70, '21', 21.00, 8.40, NULL, NULL),
  (14, 2, '20260114', '000009', 'ZUM001', 'Zumo de naranja 1 l', 3.00, 1.85, '10', 10.00, 5.55, NULL, NULL),
  (14, 3, '20260114', '000009', 'AZU001', 'Azúcar 1 kg', 12.00, 1.35, '10', 10.00, 16.20, NULL, NULL),
  (15, 1, '20260115', '000006', 'PAP012', 'Papel cocina 12 u.', 4.00, 6.10, '21', 21.00, 24.40, NULL, NULL),
  (16, 1, '20260116', '000003', 'DET003', 'Detergente 3 kg', 12.00, 8.95, '21', 21.00, 107.40, NULL, NULL),
  (16, 2, '20260116', '000003', 'ACE005', 'Aceite de oliva 5 l', 24.00, 29.90, '10', 10.00, 717.60, NULL, NULL),
  (16, 3, '20260116', '000003', 'VIN075', 'Vino Utiel 75 cl', 12.00, 5.80, '21', 21.00, 69.60, NULL, NULL),
  (16, 4, '20260116', '000003', 'CER033', 'Cerveza 33 cl', 30.00, 0.70, '21', 21.00, 21.00, NULL, NULL),
  (17, 1, '20260117', '000010', 'PAP012', 'Papel cocina 12 u.', 5.00, 6.10, '21', 21.00, 30.50, NULL, NULL),
  (17, 2, '20260117', '000010', 'AGU015', 'Agua mineral 1,5 l', 15.00, 0.45, '10', 10.00, 6.75, NULL, NULL),
  (18, 1, '20260118', '000007', 'AZU001', 'Azúcar 1 kg', 15.00, 1.35, '10', 10.00, 20.25, NULL, NULL),
  (18, 2, '20260118', '000007', 'VIN075', 'Vino Utiel 75 cl', 30.00, 5.80, '21', 21.00, 174.00, NULL, NULL),
  (18, 3, '20260118', '000007', 'LEG001', 'Garbanzos 1 kg', 12.00, 2.15, '04', 4.00, 25.80, NULL, NULL),
  (18, 4, '20260118', '000007', 'AGU015', 'Agua mineral 1,5 l', 48.00, 0.45, '10', 10.00, 21.60, NULL, NULL),
  (18, 5, '20260118', '000007', 'DET003', 'Detergente 3 kg', 10.00, 8.95, '21', 21.00, 89.50, NULL, NULL),
  (19, 1, '20260119', '000004', 'AZU001', 'Azúcar 1 kg', 5.00, 1.35, '10', 10.00, 6.75, NULL, NULL),
  (19, 2, '20260119', '000004', 'HAR001', 'Harina de trigo 1 kg', 1.00, 0.95, '04', 4.00, 0.95, NULL, NULL),
  (19, 3, '20260119', '000004', 'LEG001', 'Garbanzos 1 kg', 1.00, 2.15, '04', 4.00, 2.15, NULL, NULL),
  (20, 1, '20260120', '000001', 'ARR001', 'Arroz bomba 1 kg', 24.00, 3.20, '04', 4.00, 76.80, NULL, NULL),
  (21, 1, '20260121', '000008', 'PAP012', 'Papel cocina 12 u.', 12.00, 6.10, '21', 21.00, 73.20, NULL, NULL),
  (21, 2, '20260121', '000008', 'ZUM001', 'Zumo de naranja 1 l', 6.00, 1.85, '10', 10.00, 11.10, NULL, NULL),
  (21, 3, '20260121', '000008', 'CAF001', 'Café molido 250 g', 4.00, 3.60, '10', 10.00, 14.40, NULL, NULL),
  (21, 4, '20260121', '000008', 'AGU015', 'Agua mineral 1,5 l', 5.00, 0.45, '10', 10.00, 2.25, NULL, NULL),
  (22, 1, '20260122', '000005', 'CER033', 'Cerveza 33 cl', 12.00, 0.70, '21', 21.00, 8.40, NULL, NULL),
  (22, 2, '20260122', '000005', 'CAF001', 'Café molido 250 g', 15.00, 3.60, '10', 10.00, 54.00, NULL, NULL),
  (23, 1, '20260123', '000002', 'LIM001', 'Lejía 2 l', 24.00, 1.40, '21', 21.00, 33.60, NULL, NULL),
  (23, 2, '20260123', '000002', 'DET003', 'Detergente 3 kg', 1.00, 8.95, '21', 21.00, 8.95, NULL, NULL),
  (23, 3, '20260123', '000002', 'CAF001', 'Café molido 250 g', 5.00, 3.60, '10', 10.00, 18.00, NULL, NULL),
  (23, 4, '20260123', '000002', 'AZU001', 'Azúcar 1 kg', 6.00, 1.35, '10', 10.00, 8.10, NULL, NULL),
  (23, 5, '20260123', '000002', 'AGU015', 'Agua mineral 1,5 l', 12.00, 0.45, '10', 10.00, 5.40, NULL, NULL),
  (24, 1, '20260124', '000009', 'PAP012', 'Papel cocina 12 u.', 12.00, 6.10, '21', 21.00, 73.20, NULL, NULL),
  (24, 2, '20260124', '000009', 'LIM001', 'Lejía 2 l', 30.00, 1.40, '21', 21.00, 42.00, NULL, NULL),
  (24, 3, '20260124', '000009', 'ACE005', 'Aceite de oliva 5 l', 30.00, 29.90, '10', 10.00, 897.00, NULL, NULL),
  (25, 1, '20260125', '000006', 'LIM001', 'Lejía 2 l', 15.00, 1.40, '21', 21.00, 21.00, NULL, NULL),
  (26, 1, '20260126', '000003', 'LEG001', 'Garbanzos 1 kg', 30.00, 2.15, '04', 4.00, 64.50, NULL, NULL),
  (26, 2, '20260126', '000003', 'CAF001', 'Café molido 250 g', 12.00, 3.60, '10', 10.00, 43.20, NULL, NULL),
  (26, 3, '20260126', '000003', 'ARR001', 'Arroz bomba 1 kg', 2.00, 3.20, '04', 4.00, 6.40, NULL, NULL),
  (26, 4, '20260126', '000003', 'AZU001', 'Azúcar 1 kg', 24.00, 1.35, '10', 10.00, 32.40, NULL, NULL),
  (27, 1, '20260127', '000010', 'LEG001', 'Garbanzos 1 kg', 6.00, 2.15, '04', 4.00, 12.90, NULL, NULL),
  (27, 2, '20260127', '000010', 'CAF001', 'Café molido 250 g', 2.00, 3.60, '10', 10.00, 7.20, NULL, NULL),
  (28, 1, '20260128', '000007', 'HAR001', 'Harina de trigo 1 kg', 1.00, 0.95, '04', 4.00, 0.95, NULL, NULL),
  (28, 2, '20260128', '000007', 'CER033', 'Cerveza 33 cl', 2.00, 0.70, '21', 21.00, 1.40, NULL, NULL),
  (28, 3, '20260128', '000007', 'AZU001', 'Azúcar 1 kg', 1.00, 1.35, '10', 10.00, 1.35, NULL, NULL),
  (28, 4, '20260128', '000007', 'ARR001', 'Arroz bomba 1 kg', 12.00, 3.20, '04', 4.00, 38.40, NULL, NULL),
  (28, 5, '20260128', '000007', 'CAF001', 'Café molido 250 g', 20.00, 3.60, '10', 10.00, 72.00, NULL, NULL),
  (29, 1, '20260129', '000004', 'AGU015', 'Agua mineral 1,5 l', 20.00, 0.45, '10', 10.00, 9.00, NULL, NULL),
  (29, 2, '20260129', '000004', 'DET003', 'Detergente 3 kg', 48.00, 8.95, '21', 21.00, 429.60, NULL, NULL),
  (29, 3, '20260129', '000004', 'ACE005', 'Aceite de oliva 5 l', 4.00, 29.90, '10', 10.00, 119.60, NULL, NULL),
  (30, 1, '20260130', '000001', 'HAR001', 'Harina de trigo 1 kg', 2.00, 0.95, '04', 4.00, 1.90, NULL, NULL);

COMMIT;
