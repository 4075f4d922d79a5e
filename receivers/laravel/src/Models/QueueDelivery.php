<?php

namespace Quorvane\InternalLinker\Models;

use Illuminate\Database\Eloquent\Model;

class QueueDelivery extends Model
{
    protected $table = 'qv_queue_deliveries';

    protected $fillable = ['article_ref', 'dedupe_value', 'post_id', 'delivered_at'];

    protected $casts = ['delivered_at' => 'datetime'];
}
