 0100101Reparte el importe de una factura en plazos de pago y guarda|
 0100201sus vencimientos.|
 0100402Factura|
 0110424000006N|
 0100502Serie|
 0110524000003A|
 0100602Importe a repartir|
 01106240000142|
