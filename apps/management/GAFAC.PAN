 0100101Facturación de los albaranes de un periodo|
 0100302Desde (AAAAMMDD)|
 0110326000008A|
 0100402Hasta (AAAAMMDD)|
 0110426000008A|
 0100502Serie|
 0110526000003A|
 0100602Primer número|
 0110626000006N|
 0100702Preguntar cada albarán (1 = sí)|
 0110742000001N|
 0100902Última factura|
 0110926000006N|
